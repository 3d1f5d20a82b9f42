// The tokenizer definition reader and encoder behind ClipTokenizer.
//
// Supported pieces of a definition (anything else is refused by name when it is read):
//   added_tokens   content, id, single_word, lstrip, rstrip, normalized
//   normalizer     Sequence, NFC, NFD, NFKC, NFKD, Lowercase, Replace, Strip, StripAccents,
//                  Prepend, or null
//   pre_tokenizer  Sequence, Split, ByteLevel, Whitespace, WhitespaceSplit, Digits, or null
//   model          BPE (vocab, merges as "a b" strings or [a, b] pairs, unk_token, fuse_unk,
//                  byte_fallback, continuing_subword_prefix, end_of_word_suffix,
//                  ignore_merges; dropout is never applied: encoding is deterministic)
//   post_processor RobertaProcessing, BertProcessing, TemplateProcessing, ByteLevel, Sequence,
//                  or null
//   truncation     max_length, direction; padding strategy (BatchLongest or Fixed),
//                  direction, pad_to_multiple_of, pad_id
//
// Text is carried as ICU UnicodeString through normalisation and pre-tokenization (regular
// expressions are ICU's, which read \p{L}, \p{N}, \s and look-ahead the way these definitions
// write them) and as UTF-8 for the vocabulary lookups.
#include "seeing/clip_tokenizer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <queue>
#include <unordered_map>
#include <utility>

#include "util/json.h"
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/ascii.h"
#include "util/files.h"

namespace quip::seeing {

namespace {

using json = nlohmann::json;
using icu::UnicodeString;
using Regex = std::shared_ptr<const icu::RegexPattern>;

// The pre-tokenizer pattern of GPT-2 style byte-level BPE, used by ByteLevel with use_regex.
constexpr const char16_t* kByteLevelPattern =
    u"'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";

std::string to_utf8(const UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// ICU replaces malformed UTF-8 with U+FFFD instead of failing, so any bytes give a usable string.
UnicodeString from_utf8(std::string_view s) {
  return UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

quip::Error fault(std::string what) { return quip::error(std::move(what)); }

// ---- Reading fields of the definition ----

std::string type_of(const json& node) {
  // A node that is no object, or has no text type, gives an empty string. The normalizer,
  // pre-tokenizer and post-processor readers then refuse it as unsupported, while read_bpe accepts
  // a model without a type.
  if (!node.is_object()) return {};
  auto it = node.find("type");
  if (it == node.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// An absent key, a null and a value that is not a boolean all give the fallback; none of them is
// an error.
bool flag_or(const json& obj, const char* key, bool fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  return it->is_boolean() ? it->get<bool>() : fallback;
}

quip::Result<std::string> text_field(const json& obj, const char* key, const char* where) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string())
    return fault(std::string("the definition's ") + where + " has no text \"" + key + "\"");
  return it->get<std::string>();
}

// Unlike text_field, treats a missing key and a value of another type alike, as nothing, and
// leaves the decision to the caller.
std::optional<std::string> opt_text_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Ids must fit 32 bits, because pair_key packs two of them into one 64-bit number.
quip::Result<uint32_t> id_value(const json& v, const char* where) {
  if (!v.is_number_integer() && !v.is_number_unsigned())
    return fault(std::string("the definition's ") + where + " has an id that is not a whole number");
  // An unsigned value above the int64 range turns negative here, so the check for n < 0 refuses it
  // too.
  const auto n = v.get<int64_t>();
  if (n < 0 || n > std::numeric_limits<uint32_t>::max())
    return fault(std::string("the definition's ") + where + " has an id out of range");
  return static_cast<uint32_t>(n);
}

// With literal set, characters such as "." and "+" match themselves, so "a.b" does not match
// "axb". The result is a shared pointer to a const pattern, which lets copies of a normalizer or
// pre-tokenizer use one compiled pattern.
quip::Result<Regex> compile(const UnicodeString& source, bool literal) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse{};
  std::unique_ptr<icu::RegexPattern> re(
      icu::RegexPattern::compile(source, literal ? UREGEX_LITERAL : 0, parse, status));
  if (U_FAILURE(status) || !re)
    return fault("the pattern \"" + to_utf8(source) + "\" is not a valid regular expression (" +
                 u_errorName(status) + ")");
  return Regex(std::move(re));
}

// {"String": "..."} or {"Regex": "..."}; a bare string is read as a literal.
quip::Result<Regex> pattern_field(const json& obj, const char* where) {
  auto it = obj.find("pattern");
  if (it == obj.end()) return fault(std::string("the definition's ") + where + " has no pattern");
  if (it->is_string()) return compile(from_utf8(it->get<std::string>()), true);
  if (it->is_object()) {
    if (auto s = it->find("String"); s != it->end() && s->is_string())
      return compile(from_utf8(s->get<std::string>()), true);
    if (auto r = it->find("Regex"); r != it->end() && r->is_string())
      return compile(from_utf8(r->get<std::string>()), false);
  }
  return fault(std::string("the definition's ") + where + " has a pattern of an unknown form");
}

// Spans [start, end) of the non-empty matches of `re` in `s`, in UTF-16 units.
quip::Result<std::vector<std::pair<int32_t, int32_t>>> find_all(const icu::RegexPattern& re,
                                                               const UnicodeString& s) {
  // The matcher is null when its creation fails, so the status is checked before the first use.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(re.matcher(s, status));
  std::vector<std::pair<int32_t, int32_t>> spans;
  if (U_FAILURE(status)) return fault(std::string("the text could not be matched (") + u_errorName(status) + ")");
  // find also returns false when matching breaks off with an error, which is why the status is
  // checked again after the loop. Otherwise a partial list would pass for a full one.
  while (m->find(status) && U_SUCCESS(status)) {
    const int32_t a = m->start(status);
    const int32_t b = m->end(status);
    if (U_FAILURE(status)) break;
    // A pattern such as "x*" can match nothing at a position; dropping those matches keeps the
    // spans non-empty, in rising order and without overlap, as split_piece needs.
    if (b > a) spans.emplace_back(a, b);
  }
  if (U_FAILURE(status)) return fault(std::string("the text could not be matched (") + u_errorName(status) + ")");
  return spans;
}

// ---- Normalisers ----

struct Normalizer {
  // The kind decides which of the fields below count: children for Sequence, pattern and content
  // for Replace, content alone for Prepend, left and right for Strip.
  enum class Kind { Sequence, Nfc, Nfd, Nfkc, Nfkd, Lowercase, Replace, Strip, StripAccents, Prepend };
  Kind kind = Kind::Sequence;
  std::vector<Normalizer> children;
  Regex pattern;
  UnicodeString content;
  bool left = true, right = true;
};

// Builds the normalizer tree by recursion and compiles patterns on the way, so a bad pattern or
// type fails at load time and not during encoding. A Sequence with an empty list is allowed and
// changes nothing.
quip::Result<Normalizer> read_normalizer(const json& node) {
  Normalizer n;
  const std::string type = type_of(node);
  using K = Normalizer::Kind;
  if (type == "Sequence") {
    auto it = node.find("normalizers");
    if (it == node.end() || !it->is_array()) return fault("the definition's normalizer sequence has no list");
    for (const auto& child : *it) {
      QUIP_TRY(Normalizer c, read_normalizer(child));
      n.children.push_back(std::move(c));
    }
  } else if (type == "NFC") { n.kind = K::Nfc;
  } else if (type == "NFD") { n.kind = K::Nfd;
  } else if (type == "NFKC") { n.kind = K::Nfkc;
  } else if (type == "NFKD") { n.kind = K::Nfkd;
  } else if (type == "Lowercase") { n.kind = K::Lowercase;
  } else if (type == "StripAccents") { n.kind = K::StripAccents;
  } else if (type == "Replace") {
    n.kind = K::Replace;
    QUIP_TRY(n.pattern, pattern_field(node, "Replace normalizer"));
    QUIP_TRY(std::string content, text_field(node, "content", "Replace normalizer"));
    n.content = from_utf8(content);
  } else if (type == "Strip") {
    n.kind = K::Strip;
    n.left = flag_or(node, "strip_left", true);
    n.right = flag_or(node, "strip_right", true);
  } else if (type == "Prepend") {
    n.kind = K::Prepend;
    QUIP_TRY(std::string content, text_field(node, "prepend", "Prepend normalizer"));
    n.content = from_utf8(content);
  } else {
    return fault("unsupported normalizer type \"" + type + "\"");
  }
  return n;
}

// Returns ICU's own shared instance, which must not be deleted. Kinds that are not a Unicode form
// give null without setting the status, so the caller has to check both.
const icu::Normalizer2* unicode_form(Normalizer::Kind kind, UErrorCode& status) {
  switch (kind) {
    case Normalizer::Kind::Nfc: return icu::Normalizer2::getNFCInstance(status);
    case Normalizer::Kind::Nfd: return icu::Normalizer2::getNFDInstance(status);
    case Normalizer::Kind::Nfkc: return icu::Normalizer2::getNFKCInstance(status);
    case Normalizer::Kind::Nfkd: return icu::Normalizer2::getNFKDInstance(status);
    case Normalizer::Kind::Sequence:
    case Normalizer::Kind::Lowercase:
    case Normalizer::Kind::Replace:
    case Normalizer::Kind::Strip:
    case Normalizer::Kind::StripAccents:
    case Normalizer::Kind::Prepend:
      break;
  }
  return nullptr;
}

// Rewrites s in place. The children of a Sequence run in list order, each on the previous one's
// result, so after an error s may already be partly normalised.
quip::Status normalize(const Normalizer& n, UnicodeString& s) {
  using K = Normalizer::Kind;
  switch (n.kind) {
    case K::Sequence:
      for (const auto& c : n.children) QUIP_CHECK(normalize(c, s));
      return quip::ok_status();
    case K::Nfc:
    case K::Nfd:
    case K::Nfkc:
    case K::Nfkd: {
      UErrorCode status = U_ZERO_ERROR;
      const icu::Normalizer2* form = unicode_form(n.kind, status);
      if (U_FAILURE(status) || !form) return fault(std::string("Unicode normalisation is unavailable (") + u_errorName(status) + ")");
      UnicodeString out = form->normalize(s, status);
      if (U_FAILURE(status)) return fault(std::string("the text could not be normalised (") + u_errorName(status) + ")");
      s = std::move(out);
      return quip::ok_status();
    }
    case K::Lowercase:
      // The root locale keeps the result independent of the machine's language settings; under
      // Turkish rules "I" would become a dotless i and miss its vocabulary entry.
      s.toLower(icu::Locale::getRoot());
      return quip::ok_status();
    case K::Replace: {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexMatcher> m(n.pattern->matcher(s, status));
      if (U_FAILURE(status)) return fault(std::string("the text could not be matched (") + u_errorName(status) + ")");
      // The replacement is literal text, never a "$1" template.
      UnicodeString out;
      // pos is the end of the last replaced match. The result is built in a separate string
      // because the matcher keeps reading s. With \s+ replaced by one space, "a  b" gives "a",
      // then " ", then the tail from index 3, "b".
      int32_t pos = 0;
      while (m->find(status) && U_SUCCESS(status)) {
        const int32_t a = m->start(status), b = m->end(status);
        // An empty match replaces nothing, so the content is not inserted between characters.
        if (b == a) continue;
        out.append(s, pos, a - pos);
        out.append(n.content);
        pos = b;
      }
      if (U_FAILURE(status)) return fault(std::string("the text could not be matched (") + u_errorName(status) + ")");
      out.append(s, pos, s.length() - pos);
      s = std::move(out);
      return quip::ok_status();
    }
    case K::Strip: {
      // [a, b) is the part to keep. On text that is all white space the left loop moves a up to b,
      // the right loop does not run and the result is empty.
      int32_t a = 0, b = s.length();
      if (n.left) while (a < b && u_isUWhiteSpace(s.char32At(a))) a = s.moveIndex32(a, 1);
      if (n.right) while (b > a) {
        // Stepping by code point, not by UTF-16 unit, keeps the test from looking at half of a
        // surrogate pair.
        const int32_t prev = s.moveIndex32(b, -1);
        if (!u_isUWhiteSpace(s.char32At(prev))) break;
        b = prev;
      }
      s = UnicodeString(s, a, b - a);
      return quip::ok_status();
    }
    case K::StripAccents: {
      UnicodeString out;
      for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        // Only separate combining marks are dropped. A precomposed "é" (U+00E9) is a letter and
        // stays; it loses its accent only if NFD or NFKD ran earlier and split it into "e" and
        // U+0301.
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
      }
      s = std::move(out);
      return quip::ok_status();
    }
    case K::Prepend:
      // Empty text stays empty, so the prefix alone never becomes a token.
      if (!s.isEmpty()) s.insert(0, n.content);
      return quip::ok_status();
  }
  return quip::ok_status();
}

// ---- Pre-tokenizers ----

enum class SplitBehavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

// A node of the pre-tokenizer tree. The simple types (Whitespace, WhitespaceSplit, Digits) have no
// kind of their own: they are read as Split with a fixed pattern.
struct PreTokenizer {
  enum class Kind { Sequence, Split, ByteLevel };
  Kind kind = Kind::Sequence;
  std::vector<PreTokenizer> children;
  Regex pattern;
  SplitBehavior behavior = SplitBehavior::Removed;
  // Swaps matches and gaps before the behavior is applied, so the pattern can describe the tokens
  // instead of the separators.
  bool invert = false;
  bool add_prefix_space = false;  // ByteLevel
  Regex byte_level_split;         // ByteLevel with use_regex; null without
};

// There is no default: a Split without a behavior gives an empty name and is refused.
quip::Result<SplitBehavior> read_behavior(const json& node) {
  const std::string b = opt_text_field(node, "behavior").value_or("");
  // Older definitions write the names in snake case.
  if (b == "Removed" || b == "removed") return SplitBehavior::Removed;
  if (b == "Isolated" || b == "isolated") return SplitBehavior::Isolated;
  if (b == "MergedWithPrevious" || b == "merged_with_previous") return SplitBehavior::MergedWithPrevious;
  if (b == "MergedWithNext" || b == "merged_with_next") return SplitBehavior::MergedWithNext;
  if (b == "Contiguous" || b == "contiguous") return SplitBehavior::Contiguous;
  return fault("unsupported split behavior \"" + b + "\"");
}

quip::Result<PreTokenizer> split_on(const UnicodeString& source, SplitBehavior behavior, bool invert) {
  PreTokenizer p;
  p.kind = PreTokenizer::Kind::Split;
  QUIP_TRY(p.pattern, compile(source, false));
  p.behavior = behavior;
  p.invert = invert;
  return p;
}

// Builds the pre-tokenizer tree by recursion, compiling each pattern once at load time. Members of
// a Sequence keep their order, which matters because each one splits the pieces left by the one
// before.
quip::Result<PreTokenizer> read_pre_tokenizer(const json& node) {
  const std::string type = type_of(node);
  if (type == "Sequence") {
    PreTokenizer p;
    auto it = node.find("pretokenizers");
    if (it == node.end() || !it->is_array()) return fault("the definition's pre-tokenizer sequence has no list");
    for (const auto& child : *it) {
      QUIP_TRY(PreTokenizer c, read_pre_tokenizer(child));
      p.children.push_back(std::move(c));
    }
    return p;
  }
  if (type == "Split") {
    PreTokenizer p;
    p.kind = PreTokenizer::Kind::Split;
    QUIP_TRY(p.pattern, pattern_field(node, "Split pre-tokenizer"));
    QUIP_TRY(p.behavior, read_behavior(node));
    p.invert = flag_or(node, "invert", false);
    return p;
  }
  if (type == "ByteLevel") {
    PreTokenizer p;
    p.kind = PreTokenizer::Kind::ByteLevel;
    // Both ByteLevel flags are on when the definition leaves them out.
    p.add_prefix_space = flag_or(node, "add_prefix_space", true);
    if (flag_or(node, "use_regex", true)) {
      QUIP_TRY(p.byte_level_split, compile(UnicodeString(kByteLevelPattern), false));
    }
    return p;
  }
  // The pattern matches the words and the runs of punctuation. Inverted, Removed drops the gaps
  // instead of the matches, so "Hi, you" gives "Hi", "," and "you".
  if (type == "Whitespace") return split_on(u"\\w+|[^\\w\\s]+", SplitBehavior::Removed, true);
  if (type == "WhitespaceSplit") return split_on(u"\\s+", SplitBehavior::Removed, false);
  if (type == "Digits") {
    const bool each = flag_or(node, "individual_digits", false);
    // "a12" becomes "a", "1", "2" with individual digits, and "a", "12" without.
    return split_on(each ? u"\\p{N}" : u"\\p{N}+", SplitBehavior::Isolated, false);
  }
  return fault("unsupported pre-tokenizer type \"" + type + "\"");
}

// The byte-to-character table of byte-level BPE: printable Latin-1 bytes stand for
// themselves, the others for the code points from U+0100 on, in byte order.
std::array<UChar32, 256> byte_alphabet() {
  std::array<UChar32, 256> table{};
  // 256 is U+0100. Bytes 0 to 32 all get replacements, so the space (byte 32) becomes 256 + 32 =
  // 288, U+0120. Each byte gets a character of its own, so no two byte strings map to the same
  // text.
  UChar32 next = 256;
  for (int b = 0; b < 256; ++b) {
    const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
    table[static_cast<size_t>(b)] = printable ? b : next++;
  }
  return table;
}

// A stretch [start, end) of the text in UTF-16 units. After an inverted split, is_match is true
// for the gaps.
struct Span {
  int32_t start, end;
  bool is_match;
};

// Splits `s` by the matches of `re` as the behaviour says; pieces are never empty.
quip::Status split_piece(const PreTokenizer& p, const UnicodeString& s, std::vector<UnicodeString>& out) {
  QUIP_TRY(auto matches, find_all(*p.pattern, s));
  // The spans cover the whole text without holes. Splitting "a--b" by a single "-" gives [0,1)
  // gap, [1,2) match, [2,3) match, [3,4) gap; the cases below use this example.
  std::vector<Span> spans;
  int32_t pos = 0;
  for (const auto& [a, b] : matches) {
    if (a > pos) spans.push_back({pos, a, false});
    spans.push_back({a, b, true});
    pos = b;
  }
  if (pos < s.length()) spans.push_back({pos, s.length(), false});
  if (p.invert)
    for (auto& sp : spans) sp.is_match = !sp.is_match;

  std::vector<std::pair<int32_t, int32_t>> pieces;
  // Tells whether the span handled just before was a match; in MergedWithNext, which walks
  // backwards, that is the span to the right.
  bool previous_match = false;
  switch (p.behavior) {
    case SplitBehavior::Removed:
      // "a--b" gives "a" and "b".
      for (const auto& sp : spans)
        if (!sp.is_match) pieces.emplace_back(sp.start, sp.end);
      break;
    case SplitBehavior::Isolated:
      for (const auto& sp : spans) pieces.emplace_back(sp.start, sp.end);
      break;
    case SplitBehavior::MergedWithPrevious:
      // A match joins the piece before it only if that piece did not itself end in a match, so
      // "a--b" gives "a-", "-", "b". A match at the very start has nothing to join and stands
      // alone.
      for (const auto& sp : spans) {
        if (sp.is_match && !previous_match && !pieces.empty()) pieces.back().second = sp.end;
        else pieces.emplace_back(sp.start, sp.end);
        previous_match = sp.is_match;
      }
      break;
    case SplitBehavior::MergedWithNext:
      // Walks from the end, so a match joins the piece that follows it: "a--b" gives "a", "-",
      // "-b". The pieces are collected in reverse and have to be turned round afterwards.
      for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->is_match && !previous_match && !pieces.empty()) pieces.back().first = it->start;
        else pieces.emplace_back(it->start, it->end);
        previous_match = it->is_match;
      }
      std::reverse(pieces.begin(), pieces.end());
      break;
    case SplitBehavior::Contiguous:
      // Neighbouring spans of the same sort are joined, so "a--b" gives "a", "--", "b".
      for (const auto& sp : spans) {
        if (sp.is_match == previous_match && !pieces.empty()) pieces.back().second = sp.end;
        else pieces.emplace_back(sp.start, sp.end);
        previous_match = sp.is_match;
      }
      break;
  }
  for (const auto& [a, b] : pieces)
    if (b > a) out.emplace_back(s, a, b - a);
  return quip::ok_status();
}

// Replaces the list of pieces with a finer one, keeping text order. An error ends the work at
// once, and pieces may then hold the result of earlier steps.
quip::Status pre_tokenize(const PreTokenizer& p, std::vector<UnicodeString>& pieces) {
  switch (p.kind) {
    case PreTokenizer::Kind::Sequence:
      for (const auto& c : p.children) QUIP_CHECK(pre_tokenize(c, pieces));
      return quip::ok_status();
    case PreTokenizer::Kind::Split: {
      std::vector<UnicodeString> out;
      for (const auto& piece : pieces) QUIP_CHECK(split_piece(p, piece, out));
      pieces = std::move(out);
      return quip::ok_status();
    }
    case PreTokenizer::Kind::ByteLevel: {
      // Built once, on the first call, and then shared by all tokenizers; C++ makes this
      // initialisation safe across threads.
      static const std::array<UChar32, 256> alphabet = byte_alphabet();
      std::vector<UnicodeString> split;
      // The piece is copied on purpose, since the prefix space must be added without touching the
      // list being walked.
      for (auto piece : pieces) {
        if (p.add_prefix_space && !piece.startsWith(UnicodeString(u' '))) piece.insert(0, u' ');
        if (p.byte_level_split) {
          // The regular expression step is an ordinary Isolated split, so split_piece does it:
          // matches become pieces, and text between matches would be kept as well.
          PreTokenizer isolated;
          isolated.kind = PreTokenizer::Kind::Split;
          isolated.pattern = p.byte_level_split;
          isolated.behavior = SplitBehavior::Isolated;
          QUIP_CHECK(split_piece(isolated, piece, split));
        } else if (!piece.isEmpty()) {
          split.push_back(std::move(piece));
        }
      }
      pieces.clear();
      // Bytes are mapped only after the split, because the pattern looks for real spaces, letters
      // and digits. " é" has the UTF-8 bytes 20 C3 A9 and becomes the three characters U+0120,
      // U+00C3 and U+00A9.
      for (const auto& piece : split) {
        UnicodeString mapped;
        for (unsigned char byte : to_utf8(piece)) mapped.append(alphabet[byte]);
        pieces.push_back(std::move(mapped));
      }
      return quip::ok_status();
    }
  }
  return quip::ok_status();
}

// ---- The BPE model ----

struct Bpe {
  // Token text in UTF-8 to id. For a byte-level model the keys are written in the characters of
  // byte_alphabet.
  std::unordered_map<std::string, uint32_t> vocab;
  // (left id << 32 | right id) -> (rank, merged id)
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> merges;
  // Looked up while the definition is read; without it, characters that cannot be encoded are left
  // out.
  std::optional<uint32_t> unk;
  bool fuse_unk = false;
  bool byte_fallback = false;
  // Despite the name, merges still run; the flag only makes bpe_word try the whole word in the
  // vocabulary first.
  bool ignore_merges = false;
  std::string prefix;  // continuing_subword_prefix
  std::string suffix;  // end_of_word_suffix
};

// The order of the pair counts: (3, 5) gives 3 * 2^32 + 5 = 12884901893, while (5, 3) gives
// another key.
uint64_t pair_key(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

// The vocabulary has to be read first, since the unknown token and each merge are turned into ids
// through it. A name missing from the vocabulary fails the whole load, so encoding can work on ids
// without further checks.
quip::Result<Bpe> read_bpe(const json& node) {
  const std::string type = type_of(node);
  if (!node.is_object() || (!type.empty() && type != "BPE"))
    return fault("unsupported model type \"" + type + "\"");
  Bpe m;
  auto vocab = node.find("vocab");
  if (vocab == node.end() || !vocab->is_object()) return fault("the definition's model has no vocabulary");
  m.vocab.reserve(vocab->size());
  for (auto it = vocab->begin(); it != vocab->end(); ++it) {
    QUIP_TRY(uint32_t id, id_value(it.value(), "vocabulary"));
    m.vocab.emplace(it.key(), id);
  }
  m.prefix = opt_text_field(node, "continuing_subword_prefix").value_or("");
  m.suffix = opt_text_field(node, "end_of_word_suffix").value_or("");
  m.fuse_unk = flag_or(node, "fuse_unk", false);
  m.byte_fallback = flag_or(node, "byte_fallback", false);
  m.ignore_merges = flag_or(node, "ignore_merges", false);
  if (auto unk = opt_text_field(node, "unk_token")) {
    auto found = m.vocab.find(*unk);
    if (found == m.vocab.end()) return fault("the definition's unknown token \"" + *unk + "\" is not in the vocabulary");
    m.unk = found->second;
  }

  auto merges = node.find("merges");
  if (merges == node.end() || !merges->is_array()) return fault("the definition's model has no merges");
  m.merges.reserve(merges->size());
  // The position in the list is the priority: the first merge has rank 0 and is applied before all
  // others.
  uint32_t rank = 0;
  for (const auto& entry : *merges) {
    std::string left, right;
    if (entry.is_string()) {
      const std::string& s = entry.get_ref<const std::string&>();
      // The search starts at index 1, so the left token has at least one byte and may itself be a
      // space. Everything after the dividing space belongs to the right token.
      const size_t space = s.find(' ', 1);
      if (space == std::string::npos) return fault("the merge \"" + s + "\" is not two tokens");
      left = s.substr(0, space);
      right = s.substr(space + 1);
    } else if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
      left = entry[0].get<std::string>();
      right = entry[1].get<std::string>();
    } else {
      return fault("the definition has a merge of an unknown form");
    }
    auto a = m.vocab.find(left);
    auto b = m.vocab.find(right);
    if (a == m.vocab.end() || b == m.vocab.end())
      return fault("the merge \"" + left + " " + right + "\" uses a token that is not in the vocabulary");
    // The right half loses its continuation prefix when joined: with the prefix "##", "un" and
    // "##able" make "unable", not "un##able". Without this the merged token would not be found.
    std::string joined = left;
    if (!m.prefix.empty() && right.compare(0, m.prefix.size(), m.prefix) == 0)
      joined += right.substr(m.prefix.size());
    else
      joined += right;
    auto c = m.vocab.find(joined);
    if (c == m.vocab.end())
      return fault("the merge \"" + left + " " + right + "\" makes a token that is not in the vocabulary");
    // The first (highest-priority) occurrence of a pair wins.
    m.merges.emplace(pair_key(a->second, b->second), std::make_pair(rank, c->second));
    ++rank;
  }
  return m;
}

// Applies the merges to a word's symbols: always the adjacent pair of lowest rank, the leftmost
// one among equals. A heap of candidate pairs over a linked list keeps this O(n log n), so that
// a long run of letters pasted as a query cannot stall the search.
void merge_symbols(const Bpe& m, std::vector<uint32_t>& symbols) {
  const size_t n = symbols.size();
  if (n < 2) return;
  constexpr size_t kNone = static_cast<size_t>(-1);
  // prev and next link the symbols still in use by their original index. Symbols are never moved,
  // so the indices stored in the heap keep their meaning.
  std::vector<size_t> prev(n), next(n);
  std::vector<bool> alive(n, true);
  for (size_t i = 0; i < n; ++i) {
    prev[i] = i == 0 ? kNone : i - 1;
    next[i] = i + 1 == n ? kNone : i + 1;
  }
  // One candidate merge, with the ids its two places held when it was offered; comparing them
  // later shows whether the entry is out of date.
  struct Pair {
    uint32_t rank;
    size_t left, right;
    uint32_t left_id, right_id, merged;
    // std::greater turns the priority queue into a min-heap, so the lowest rank comes out first
    // and, among equal ranks, the smaller left index.
    bool operator>(const Pair& o) const { return rank != o.rank ? rank > o.rank : left > o.left; }
  };
  std::priority_queue<Pair, std::vector<Pair>, std::greater<Pair>> heap;
  // Pushes the pair that starts at left if a merge exists for it. The ends of the list are
  // accepted and ignored, so callers need not check for neighbours.
  auto offer = [&](size_t left) {
    if (left == kNone || next[left] == kNone) return;
    const size_t right = next[left];
    auto it = m.merges.find(pair_key(symbols[left], symbols[right]));
    if (it != m.merges.end())
      heap.push({it->second.first, left, right, symbols[left], symbols[right], it->second.second});
  };
  for (size_t i = 0; i + 1 < n; ++i) offer(i);
  while (!heap.empty()) {
    const Pair top = heap.top();
    heap.pop();
    // Skip pairs that an earlier merge changed.
    if (!alive[top.left] || !alive[top.right] || next[top.left] != top.right ||
        symbols[top.left] != top.left_id || symbols[top.right] != top.right_id)
      continue;
    // The merged symbol takes over the left place and the right one is unlinked. With merges bc
    // (rank 0) and ab (rank 1), "abc" becomes a, bc; the old entry for ab is still in the heap,
    // but place 1 now holds bc, so the id check skips it.
    symbols[top.left] = top.merged;
    alive[top.right] = false;
    next[top.left] = next[top.right];
    if (next[top.right] != kNone) prev[next[top.right]] = top.left;
    // Only the two pairs touching the new symbol can have changed, so offering those is enough.
    // The links must be updated first, because offer follows next.
    offer(prev[top.left]);
    offer(top.left);
  }
  std::vector<uint32_t> merged;
  // Place 0 is never the right half of a pair, so it is always alive and the walk can start there.
  for (size_t i = 0; i != kNone; i = next[i]) merged.push_back(symbols[i]);
  symbols = std::move(merged);
}

// One pre-token (UTF-8) to ids: its characters as initial symbols, then repeated merges of the
// adjacent pair of lowest rank (the leftmost one among equals).
void bpe_word(const Bpe& m, const std::string& word, std::vector<uint32_t>& out) {
  if (word.empty()) return;
  // The word is looked up bare, without the prefix or suffix. If it is not there, the normal
  // merging below still takes place.
  if (m.ignore_merges) {
    if (auto it = m.vocab.find(word); it != m.vocab.end()) {
      out.push_back(it->second);
      return;
    }
  }
  std::vector<uint32_t> symbols;
  std::vector<size_t> cuts;  // start of each character
  for (size_t i = 0; i < word.size();) {
    cuts.push_back(i);
    // The first byte tells the length of a UTF-8 character: 0x41 means 1, 0xC3 means 2, 0xE2 means
    // 3 and 0xF0 means 4. The min keeps a cut-off character from reaching past the end of the
    // word.
    const unsigned char lead = static_cast<unsigned char>(word[i]);
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    i = std::min(word.size(), i + len);
  }
  bool last_unk = false;
  for (size_t k = 0; k < cuts.size(); ++k) {
    const size_t a = cuts[k];
    const size_t b = k + 1 < cuts.size() ? cuts[k + 1] : word.size();
    std::string piece = word.substr(a, b - a);
    // Each character but the first gets the prefix and the last one gets the suffix. With the
    // suffix "</w>" and no prefix, "cat" is looked up as "c", "a" and "t</w>".
    if (k > 0 && !m.prefix.empty()) piece = m.prefix + piece;
    if (k + 1 == cuts.size() && !m.suffix.empty()) piece += m.suffix;
    if (auto it = m.vocab.find(piece); it != m.vocab.end()) {
      symbols.push_back(it->second);
      last_unk = false;
      continue;
    }
    // Falls back to one token per byte, made from the bare character without prefix or suffix.
    // This is all or nothing: if a single byte has no token, the loop stops early, the sizes
    // differ and the unknown token is used instead.
    if (m.byte_fallback) {
      std::vector<uint32_t> bytes;
      for (size_t j = a; j < b; ++j) {
        const unsigned char c = static_cast<unsigned char>(word[j]);
        const std::string tok = std::string("<0x") + upper_hex_digit(c >> 4) + upper_hex_digit(c) + ">";
        auto it = m.vocab.find(tok);
        if (it == m.vocab.end()) break;
        bytes.push_back(it->second);
      }
      if (bytes.size() == b - a) {
        symbols.insert(symbols.end(), bytes.begin(), bytes.end());
        last_unk = false;
        continue;
      }
    }
    // A character that is neither in the vocabulary nor covered by an unknown token is left
    // out, as the model would.
    if (m.unk) {
      // With fuse_unk a run of unknown characters gives one unknown token; any character that was
      // encoded resets last_unk and ends the run.
      if (!(m.fuse_unk && last_unk)) symbols.push_back(*m.unk);
      last_unk = true;
    }
  }

  merge_symbols(m, symbols);
  out.insert(out.end(), symbols.begin(), symbols.end());
}

// ---- Post-processing, truncation, padding ----

struct TemplatePiece {
  bool is_sequence = false;     // the text's own ids
  std::vector<uint32_t> ids;    // a special token's ids
};

// The order in which special ids and the text's ids are put together. read_post_processor fills it
// and encode walks through it.
struct PostProcessor {
  std::vector<TemplatePiece> single;  // empty: the ids as they are
  // The number of special ids, which encode reserves when it truncates.
  size_t added() const {
    size_t n = 0;
    for (const auto& p : single) n += p.ids.size();
    return n;
  }
};

// The token is written as a pair of text and id; only the id is used, and the text is not compared
// with the vocabulary.
quip::Result<uint32_t> token_pair_id(const json& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || !it->is_array() || it->size() != 2)
    return fault(std::string("the definition's post-processor has no \"") + key + "\" token");
  return id_value((*it)[1], "post-processor");
}

// Adds one processor to what out already holds, so a Sequence works by calling this for each child
// on the same out. Null leaves out unchanged.
quip::Status read_post_processor(const json& node, PostProcessor& out) {
  if (node.is_null()) return quip::ok_status();
  const std::string type = type_of(node);
  auto has_sequence = [&] {
    return std::any_of(out.single.begin(), out.single.end(), [](const TemplatePiece& p) { return p.is_sequence; });
  };
  if (type == "RobertaProcessing" || type == "BertProcessing") {
    QUIP_TRY(uint32_t cls, token_pair_id(node, "cls"));
    QUIP_TRY(uint32_t sep, token_pair_id(node, "sep"));
    // When nothing came before, the text itself is the middle part; otherwise cls and sep go round
    // the existing pieces. With cls 0 and sep 2, the ids 5, 6 become 0, 5, 6, 2.
    if (out.single.empty()) out.single.push_back({true, {}});
    out.single.insert(out.single.begin(), TemplatePiece{false, {cls}});
    out.single.push_back(TemplatePiece{false, {sep}});
    return quip::ok_status();
  }
  if (type == "TemplateProcessing") {
    // Only the form for a single text is read, since encode takes one text at a time.
    auto single = node.find("single");
    if (single == node.end() || !single->is_array()) return fault("the definition's template has no single form");
    auto specials = node.find("special_tokens");
    std::vector<TemplatePiece> pieces;
    for (const auto& item : *single) {
      if (item.contains("Sequence")) {
        pieces.push_back({true, {}});
      } else if (item.contains("SpecialToken")) {
        // The template names a special token by its text; its ids, possibly several, are found
        // under the same name in special_tokens.
        const json& st = item["SpecialToken"];
        QUIP_TRY(std::string name, text_field(st, "id", "template's special token"));
        if (specials == node.end() || !specials->is_object() || !specials->contains(name))
          return fault("the definition's template names the special token \"" + name + "\" without defining it");
        const json& def = (*specials)[name];
        auto ids = def.find("ids");
        if (ids == def.end() || !ids->is_array()) return fault("the special token \"" + name + "\" has no ids");
        TemplatePiece p;
        for (const auto& v : *ids) {
          QUIP_TRY(uint32_t id, id_value(v, "template"));
          p.ids.push_back(id);
        }
        pieces.push_back(std::move(p));
      } else {
        return fault("the definition's template has a piece of an unknown form");
      }
    }
    if (has_sequence()) {
      // A template after another processor wraps what that one made.
      std::vector<TemplatePiece> wrapped;
      // Each place for the text takes in all pieces made so far. If out holds cls, text, sep and
      // the template is X, text, the result is X, cls, text, sep.
      for (auto& p : pieces) {
        if (p.is_sequence) wrapped.insert(wrapped.end(), out.single.begin(), out.single.end());
        else wrapped.push_back(std::move(p));
      }
      out.single = std::move(wrapped);
    } else {
      out.single = std::move(pieces);
    }
    return quip::ok_status();
  }
  if (type == "ByteLevel") return quip::ok_status();  // adjusts offsets only
  if (type == "Sequence") {
    auto it = node.find("processors");
    if (it == node.end() || !it->is_array()) return fault("the definition's post-processor sequence has no list");
    for (const auto& child : *it) QUIP_CHECK(read_post_processor(child, out));
    return quip::ok_status();
  }
  return fault("unsupported post-processor type \"" + type + "\"");
}

struct Truncation {
  size_t max_length = 0;
  bool left = false;  // direction Left: keep the end
};

struct Padding {
  std::optional<size_t> fixed;  // none: the longest of the batch (here: the text itself)
  size_t multiple = 0;
  bool left = false;
  uint32_t pad_id = 0;
};

// Null means no truncation, while an object must give its maximum length as a whole number that is
// not negative. Any direction other than "Left" cuts at the right end.
quip::Result<std::optional<Truncation>> read_truncation(const json& node) {
  if (node.is_null()) return std::optional<Truncation>{};
  if (!node.is_object()) return fault("the definition's truncation is not an object");
  auto max = node.find("max_length");
  if (max == node.end() || !max->is_number_unsigned())
    return fault("the definition's truncation has no maximum length");
  Truncation t;
  t.max_length = max->get<size_t>();
  t.left = opt_text_field(node, "direction").value_or("Right") == "Left";
  return std::optional<Truncation>(t);
}

quip::Result<std::optional<Padding>> read_padding(const json& node) {
  if (node.is_null()) return std::optional<Padding>{};
  if (!node.is_object()) return fault("the definition's padding is not an object");
  Padding p;
  // A missing strategy counts as BatchLongest and leaves fixed empty; any other form than these is
  // refused.
  auto strategy = node.find("strategy");
  if (strategy != node.end() && strategy->is_object()) {
    auto fixed = strategy->find("Fixed");
    if (fixed == strategy->end() || !fixed->is_number_unsigned())
      return fault("the definition's padding has a strategy of an unknown form");
    p.fixed = fixed->get<size_t>();
  } else if (strategy != node.end() && !(strategy->is_string() && strategy->get<std::string>() == "BatchLongest")) {
    return fault("the definition's padding has a strategy of an unknown form");
  }
  if (auto m = node.find("pad_to_multiple_of"); m != node.end() && m->is_number_unsigned())
    p.multiple = m->get<size_t>();
  p.left = opt_text_field(node, "direction").value_or("Right") == "Left";
  if (auto id = node.find("pad_id"); id != node.end()) {
    QUIP_TRY(p.pad_id, id_value(*id, "padding"));
  }
  return std::optional<Padding>(p);
}

// A token found directly in the text, without going through pre-tokenization or merging. With
// lstrip or rstrip it also swallows the white space on that side.
struct AddedToken {
  UnicodeString content;
  uint32_t id = 0;
  bool single_word = false, lstrip = false, rstrip = false, normalized = false;
};

// Text between added tokens, or one added token.
struct Segment {
  // text counts only when token is empty; a segment for an added token carries just the id.
  UnicodeString text;
  std::optional<uint32_t> token;
};

bool is_word_char(UChar32 c) { return c == '_' || u_isalnum(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

// Splits `s` at the added tokens of `tokens` (longest match at the earliest place).
std::vector<Segment> split_added(const UnicodeString& s, const std::vector<const AddedToken*>& tokens) {
  std::vector<Segment> out;
  // Without tokens the whole text comes back as one segment, even if it is empty.
  if (tokens.empty()) {
    out.push_back({s, std::nullopt});
    return out;
  }
  int32_t text_start = 0;
  int32_t i = 0;
  while (i < s.length()) {
    const AddedToken* best = nullptr;
    for (const AddedToken* t : tokens) {
      const int32_t n = t->content.length();
      // Tokens with empty content are skipped; they would match everywhere without moving i
      // forward, and the loop would not end.
      if (n == 0 || i + n > s.length() || s.compare(i, n, t->content) != 0) continue;
      if (t->single_word) {
        // The token must not touch a word character on either side: a single-word "cat" is found
        // in "a cat." but not in "cats" or "bobcat".
        if (i > 0 && is_word_char(s.char32At(s.moveIndex32(i, -1)))) continue;
        if (i + n < s.length() && is_word_char(s.char32At(i + n))) continue;
      }
      // Among matches at one place the longest wins, so "<a>b" beats "<a>"; for equal lengths the
      // first in the list stays.
      if (!best || n > best->content.length()) best = t;
    }
    if (!best) {
      i = s.moveIndex32(i, 1);
      continue;
    }
    int32_t text_end = i;
    // White space before the token is taken off the pending text, but never beyond text_start, so
    // an earlier segment is not touched.
    if (best->lstrip)
      while (text_end > text_start && u_isUWhiteSpace(s.char32At(s.moveIndex32(text_end, -1))))
        text_end = s.moveIndex32(text_end, -1);
    if (text_end > text_start) out.push_back({UnicodeString(s, text_start, text_end - text_start), std::nullopt});
    out.push_back({UnicodeString(), best->id});
    i += best->content.length();
    if (best->rstrip)
      while (i < s.length() && u_isUWhiteSpace(s.char32At(i))) i = s.moveIndex32(i, 1);
    text_start = i;
  }
  if (text_start < s.length()) out.push_back({UnicodeString(s, text_start, s.length() - text_start), std::nullopt});
  return out;
}

std::string json_error_text(const std::exception& e) {
  std::string what = e.what();
  // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
  if (!what.empty() && what[0] == '[') {
    const size_t close = what.find("] ");
    if (close != std::string::npos) what = what.substr(close + 2);
  }
  return what;
}

}  // namespace

struct ClipTokenizer::Impl {
  // Owns the added tokens, while the two lists below point into it. It must not grow or be
  // reordered once they are filled.
  std::vector<AddedToken> added;
  std::vector<const AddedToken*> raw_added;         // matched before normalisation
  std::vector<const AddedToken*> normalized_added;  // matched after it
  std::optional<Normalizer> normalizer;
  std::optional<PreTokenizer> pre_tokenizer;
  Bpe model;
  PostProcessor post;
  std::optional<Truncation> truncation;
  std::optional<Padding> padding;

  // Appends the ids of one stretch of normalised text that holds no added tokens. Without a
  // pre-tokenizer the whole stretch is a single word for the merges.
  quip::Status encode_text(const UnicodeString& text, std::vector<uint32_t>& ids) const {
    std::vector<UnicodeString> pieces{text};
    if (pre_tokenizer) QUIP_CHECK(pre_tokenize(*pre_tokenizer, pieces));
    for (const auto& piece : pieces) bpe_word(model, to_utf8(piece), ids);
    return quip::ok_status();
  }
};

// Impl is a complete type only from its definition above, so the members that may move or destroy
// it are defined here and not in the header.
ClipTokenizer::ClipTokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClipTokenizer::ClipTokenizer(ClipTokenizer&&) noexcept = default;
ClipTokenizer& ClipTokenizer::operator=(ClipTokenizer&&) noexcept = default;
ClipTokenizer::~ClipTokenizer() = default;

// Reads the whole definition up front, so that unsupported parts are reported here. The model is
// required; the other parts may be missing and their step is then skipped.
quip::Result<ClipTokenizer> ClipTokenizer::from_json(std::string_view definition) {
  json root;
  try {
    root = json::parse(definition);
  } catch (const std::exception& e) {
    return fault(json_error_text(e));
  }
  if (!root.is_object()) return fault("the definition is not a JSON object");
  auto impl = std::make_unique<Impl>();
  // The JSON library throws on values of an unexpected type; catching that here turns it into an
  // ordinary error result like the others.
  try {
    auto model = root.find("model");
    if (model == root.end()) return fault("the definition has no model");
    QUIP_TRY(impl->model, read_bpe(*model));

    if (auto added = root.find("added_tokens"); added != root.end() && added->is_array()) {
      for (const auto& t : *added) {
        if (!t.is_object()) return fault("the definition has an added token of an unknown form");
        AddedToken a;
        QUIP_TRY(std::string content, text_field(t, "content", "added token"));
        a.content = from_utf8(content);
        auto id = t.find("id");
        if (id == t.end()) return fault("the added token \"" + content + "\" has no id");
        QUIP_TRY(a.id, id_value(*id, "added tokens"));
        a.single_word = flag_or(t, "single_word", false);
        a.lstrip = flag_or(t, "lstrip", false);
        a.rstrip = flag_or(t, "rstrip", false);
        // Without an explicit flag, special tokens are matched in the raw text and the others in
        // the normalised text.
        a.normalized = flag_or(t, "normalized", !flag_or(t, "special", false));
        impl->added.push_back(std::move(a));
      }
    }
    // A separate loop after the list is complete, because a growing vector would move its elements
    // and leave these pointers dangling. The tokens stay in place later too, as Impl is on the
    // heap and is handed over by pointer.
    for (const auto& a : impl->added)
      (a.normalized ? impl->normalized_added : impl->raw_added).push_back(&a);

    if (auto n = root.find("normalizer"); n != root.end() && !n->is_null()) {
      QUIP_TRY(Normalizer norm, read_normalizer(*n));
      impl->normalizer = std::move(norm);
    }
    if (auto p = root.find("pre_tokenizer"); p != root.end() && !p->is_null()) {
      QUIP_TRY(PreTokenizer pre, read_pre_tokenizer(*p));
      impl->pre_tokenizer = std::move(pre);
    }
    if (auto p = root.find("post_processor"); p != root.end()) {
      QUIP_CHECK(read_post_processor(*p, impl->post));
    }
    if (auto t = root.find("truncation"); t != root.end()) {
      QUIP_TRY(impl->truncation, read_truncation(*t));
    }
    if (auto p = root.find("padding"); p != root.end()) {
      QUIP_TRY(impl->padding, read_padding(*p));
    }
  } catch (const std::exception& e) {
    return fault(json_error_text(e));
  }
  return ClipTokenizer(std::move(impl));
}

quip::Result<ClipTokenizer> ClipTokenizer::from_file(const std::filesystem::path& file) {
  QUIP_TRY(std::string bytes, quip::read_file(file));
  return from_json(bytes);
}

// Added tokens are cut out first and the text between them is normalised, searched for the second
// group of added tokens and encoded. Truncation, special ids and padding then follow in this
// order, since each works on the length left by the one before.
quip::Result<std::vector<uint32_t>> ClipTokenizer::encode(std::string_view text,
                                                          bool add_special_tokens) const {
  const Impl& m = *impl_;
  std::vector<uint32_t> ids;
  // Raw tokens are found before normalisation, so lowercasing, for instance, cannot change their
  // spelling, and their ids are added as they are.
  for (const Segment& raw : split_added(from_utf8(text), m.raw_added)) {
    if (raw.token) {
      ids.push_back(*raw.token);
      continue;
    }
    UnicodeString normalized = raw.text;
    if (m.normalizer) QUIP_CHECK(normalize(*m.normalizer, normalized));
    for (const Segment& seg : split_added(normalized, m.normalized_added)) {
      if (seg.token) ids.push_back(*seg.token);
      else QUIP_CHECK(m.encode_text(seg.text, ids));
    }
  }

  const bool wrap = add_special_tokens && !m.post.single.empty();
  if (m.truncation) {
    // Room for the special ids is set aside before cutting, so truncation does not remove them.
    // With a maximum of 77 and two special ids the text keeps at most 75. If they need the whole
    // maximum, the text is dropped entirely.
    const size_t room = wrap ? m.post.added() : 0;
    const size_t limit = m.truncation->max_length > room ? m.truncation->max_length - room : 0;
    if (ids.size() > limit) {
      // Left truncation drops ids from the front: with 5 ids and a limit of 3, the first two go.
      if (m.truncation->left) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(limit));
      else ids.resize(limit);
    }
  }
  if (wrap) {
    std::vector<uint32_t> out;
    for (const auto& piece : m.post.single) {
      if (piece.is_sequence) out.insert(out.end(), ids.begin(), ids.end());
      else out.insert(out.end(), piece.ids.begin(), piece.ids.end());
    }
    ids = std::move(out);
  }
  if (m.padding) {
    // For BatchLongest the target is the text's own length, so padding appears only through the
    // multiple: 10 ids with a multiple of 8 give 16. Padding never shortens; a result longer than
    // a fixed target stays as it is.
    size_t target = m.padding->fixed.value_or(ids.size());
    if (m.padding->multiple > 0 && target % m.padding->multiple != 0)
      target += m.padding->multiple - target % m.padding->multiple;
    if (ids.size() < target) {
      const size_t n = target - ids.size();
      if (m.padding->left) ids.insert(ids.begin(), n, m.padding->pad_id);
      else ids.insert(ids.end(), n, m.padding->pad_id);
    }
  }
  return ids;
}

// Added tokens are searched first and so take precedence over a vocabulary entry of the same text.
// The text must match exactly, as no normalisation is applied; for a byte-level model that means
// the spelling used in its vocabulary.
std::optional<uint32_t> ClipTokenizer::token_id(std::string_view token) const {
  const UnicodeString u = from_utf8(token);
  for (const auto& a : impl_->added)
    if (a.content == u) return a.id;
  auto it = impl_->model.vocab.find(std::string(token));
  if (it == impl_->model.vocab.end()) return std::nullopt;
  return it->second;
}

}  // namespace quip::seeing
