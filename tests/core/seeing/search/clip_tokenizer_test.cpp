// The tokenizer on small definitions written here: the CLIP form (normaliser, split pattern,
// byte-level alphabet, end-of-word BPE, start and end tokens), merge ranks, added tokens in
// the text, truncation that leaves room for the special tokens, padding, templates, the
// GPT-2 byte-level form, unknown tokens, and the faults a definition can have.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "util/json.h"

#include "search_fixture.h"
#include "seeing/clip_tokenizer.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::IsOk;

namespace quip::seeing {
namespace {

using json = nlohmann::json;
using Ids = std::vector<uint32_t>;

using namespace test;

// Feeds the tokenizer small JSON definitions and compares the ids it gives for short texts with
// ids worked out by hand. Most tests take the shared CLIP-like definition, change one section and
// serialise it again, so the tokenizer is built from text just as it would be from a file. In that
// definition a byte inside a word has its own value as id and the byte ending a word has 256 more,
// so the expected ids also show where words end. The random-merge test compares with a slow
// reference instead, and the fault cases compare error messages.
json clip_like() { return clip_like_definition(); }

// A bad definition is first recorded as a test failure, so its error is printed, and then ends the
// whole test program, because there is no tokenizer to return. ASSERT_THAT cannot be used here: it
// returns without a value, which a function returning a tokenizer does not allow.
ClipTokenizer read(const json& def) {
  auto t = ClipTokenizer::from_json(def.dump());
  EXPECT_THAT(t, IsOk());
  if (!t.ok()) std::abort();
  return std::move(t).value();
}

// A failed encode is recorded as a failure and gives an empty list, so the caller's comparison
// still runs. With `special` false the start and end tokens are left out.
Ids encode(const ClipTokenizer& t, std::string_view text, bool special = true) {
  auto ids = t.encode(text, special);
  EXPECT_THAT(ids, IsOk());
  return ids.ok() ? *ids : Ids{};
}

TEST(ClipTokenizer, EncodesTheClipForm) {
  const ClipTokenizer t = read(clip_like());
  struct Case {
    const char* text;
    Ids ids;
  };
  // Merges go by rank, not from left to right. "cat" starts as c, a, t</w>; "c a" has the first
  // rank and gives ca, then "ca t</w>" gives 602. Had "a t</w>" gone first, c and 601 would be
  // left with no merge to join them. In "cats" the t is not the last letter, so the merge stops at
  // 600. A run such as "!!" is one word, so just its second mark takes the ending form.
  const std::vector<Case> cases = {
      {"a cat", {kStart, eow('a'), 602, kEnd}},
      {"A   CAT", {kStart, eow('a'), 602, kEnd}},          // blanks collapsed, lower-cased
      {"cats", {kStart, 600, ch('t'), eow('s'), kEnd}},    // "ca t</w>" needs t to end the word
      {"at", {kStart, 601, kEnd}},
      {"hi!!", {kStart, ch('h'), eow('i'), ch('!'), eow('!'), kEnd}},
      {"it's", {kStart, ch('i'), eow('t'), ch('\''), eow('s'), kEnd}},
      {"42", {kStart, eow('4'), eow('2'), kEnd}},          // each digit its own word
      {"\xC3\xA9", {kStart, 0xC3, 256 + 0xA9, kEnd}},      // é as its two UTF-8 bytes
      {"e\xCC\x81", {kStart, 0xC3, 256 + 0xA9, kEnd}},     // e + combining acute, composed by NFC
      {"", {kStart, kEnd}},
      {"a<|endoftext|>", {kStart, eow('a'), kEnd, kEnd}},  // an added token in the text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode(t, c.text), c.ids);
  }
  // Without the special tokens the same words give the same ids, with nothing around them.
  EXPECT_EQ(encode(t, "a cat", false), (Ids{eow('a'), 602}));
  EXPECT_EQ(t.token_id("<|endoftext|>"), kEnd);
  EXPECT_EQ(t.token_id("cat</w>"), 602u);
  // A token that is not in the vocabulary gives an empty optional; it does not fall back to the
  // unknown token's id.
  EXPECT_FALSE(t.token_id("dog</w>").has_value());
}

TEST(ClipTokenizer, MergesAsPairsReadTheSame) {
  json def = clip_like();
  // The same three merges in the same order as the shared definition's "c a" strings. The order
  // matters as much as the form, since a merge's position is its rank.
  def["model"]["merges"] = json::array({json::array({"c", "a"}), json::array({"a", "t</w>"}), json::array({"ca", "t</w>"})});
  EXPECT_EQ(encode(read(def), "cat"), (Ids{kStart, 602, kEnd}));
}

TEST(ClipTokenizer, TruncationLeavesRoomForTheSpecialTokens) {
  json def = clip_like();
  // The maximum counts the special tokens: of 5 places two go to start and end, which leaves three
  // for the text. "a b" needs 4 in all and is not cut, and without special tokens all five letters
  // fit.
  def["truncation"] = {{"direction", "Right"}, {"max_length", 5}, {"strategy", "LongestFirst"}, {"stride", 0}};
  const ClipTokenizer right = read(def);
  EXPECT_EQ(encode(right, "a b c d e"), (Ids{kStart, eow('a'), eow('b'), eow('c'), kEnd}));
  EXPECT_EQ(encode(right, "a b"), (Ids{kStart, eow('a'), eow('b'), kEnd}));
  EXPECT_EQ(encode(right, "a b c d e", false), (Ids{eow('a'), eow('b'), eow('c'), eow('d'), eow('e')}));

  // "Left" drops ids from the front of the text, so c, d and e stay. The start token is still
  // there because the cut is made on the text's ids, not on the finished list.
  def["truncation"]["direction"] = "Left";
  EXPECT_EQ(encode(read(def), "a b c d e"), (Ids{kStart, eow('c'), eow('d'), eow('e'), kEnd}));
}

TEST(ClipTokenizer, PaddingToAFixedLengthOrAMultiple) {
  json def = clip_like();
  // "a cat" gives 4 ids with its special tokens, so three pad ids fill it up to 7. The pad id
  // equals the end token here, which is why the expected list ends in four of them.
  def["padding"] = {{"strategy", {{"Fixed", 7}}}, {"direction", "Right"}, {"pad_to_multiple_of", nullptr},
                    {"pad_id", kEnd}, {"pad_type_id", 0}, {"pad_token", "<|endoftext|>"}};
  EXPECT_EQ(encode(read(def), "a cat"), (Ids{kStart, eow('a'), 602, kEnd, kEnd, kEnd, kEnd}));

  // With one text the longest of the batch is that text itself, so just the multiple can add
  // padding: 3 ids grow to 4, while 4 ids are already a multiple and stay as they are. Pad id 7
  // differs from the other ids, so its place on the left can be seen.
  def["padding"]["strategy"] = "BatchLongest";
  def["padding"]["pad_to_multiple_of"] = 4;
  def["padding"]["pad_id"] = 7;
  def["padding"]["direction"] = "Left";
  const ClipTokenizer multiple = read(def);
  EXPECT_EQ(encode(multiple, "a"), (Ids{7, kStart, eow('a'), kEnd}));
  EXPECT_EQ(encode(multiple, "a cat"), (Ids{kStart, eow('a'), 602, kEnd}));
}

TEST(ClipTokenizer, TemplatePostProcessor) {
  json def = clip_like();
  // A template's special token is looked up by name in "special_tokens" and may stand for several
  // ids: "</s>" writes both kEnd and 5.
  def["post_processor"] = {
      {"type", "TemplateProcessing"},
      {"single", json::array({{{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}},
                              {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                              {{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}})},
      {"pair", json::array()},
      {"special_tokens",
       {{"<s>", {{"id", "<s>"}, {"ids", json::array({kStart})}, {"tokens", json::array({"<s>"})}}},
        {"</s>", {{"id", "</s>"}, {"ids", json::array({kEnd, 5})}, {"tokens", json::array({"</s>", "x"})}}}}}};
  EXPECT_EQ(encode(read(def), "cat"), (Ids{kStart, 602, kEnd, 5}));

  // Without a post-processor nothing adds start and end tokens, even though encode() still asks
  // for them.
  def["post_processor"] = nullptr;
  EXPECT_EQ(encode(read(def), "cat"), (Ids{602}));
}

TEST(ClipTokenizer, Gpt2ByteLevelForm) {
  json vocab = json::object();
  // Ids equal byte values, so ch() gives the expected id here too. There are no "</w>" entries
  // because this form's model names no end-of-word suffix.
  for (unsigned b = 0; b < 256; ++b) vocab[byte_char(b)] = b;
  const std::string space = byte_char(' ');  // "Ġ"
  // The result of a merge must itself be in the vocabulary, so both steps, blank + h and then
  // blank + hi, need an entry.
  vocab[space + "h"] = 300;
  vocab[space + "hi"] = 301;
  // The truncation, padding and added-token sections are left out altogether, and the definition
  // is still accepted. The prefix blank turns "hi you" into " hi you", so the first word is found
  // as 301 like one in mid-sentence.
  json def = {{"normalizer", nullptr},
              {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"use_regex", true}}},
              {"post_processor", {{"type", "ByteLevel"}, {"trim_offsets", true}}},
              {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", json::array({space + " h", space + "h i"})}}}};
  const ClipTokenizer t = read(def);
  EXPECT_EQ(encode(t, "hi you"), (Ids{301, ch(' '), ch('y'), ch('o'), ch('u')}));
  EXPECT_EQ(encode(t, "hi  hi"), (Ids{301, ch(' '), 301}));  // "\s+(?!\S)" keeps one blank apart
}

TEST(ClipTokenizer, UnknownCharacters) {
  json def = clip_like();
  // Removes just the two forms that "é" needs at the end of a word: its first byte inside a word
  // and its second byte ending one. Each then becomes the unknown token, which in this definition
  // is the end token.
  def["model"]["vocab"].erase(byte_char(0xC3));
  def["model"]["vocab"].erase(byte_char(0xA9) + "</w>");
  EXPECT_EQ(encode(read(def), "x\xC3\xA9"), (Ids{kStart, ch('x'), kEnd, kEnd, kEnd}));
  // Neighbouring unknown characters now join into one id, so two kEnd remain: one for "é" and one
  // from the post-processor.
  def["model"]["fuse_unk"] = true;
  EXPECT_EQ(encode(read(def), "x\xC3\xA9"), (Ids{kStart, ch('x'), kEnd, kEnd}));
}

TEST(ClipTokenizer, FaultsOfADefinition) {
  struct Case {
    const char* label;
    std::string text;
    std::string begins;
  };
  // Each case starts from a fresh valid definition and makes one change, so the error can come
  // from that change alone.
  auto with = [](auto change) {
    json def = clip_like();
    change(def);
    return def.dump();
  };
  // The two merge faults differ in what is missing. For "q zz" a part, zz, has no entry; for "x y"
  // both parts have one but their result "xy" does not. Both are added after the valid merges.
  const std::vector<Case> cases = {
      {"not JSON", "{\"model\": ", "parse error"},
      {"not an object", "[1, 2]", "the definition is not a JSON object"},
      {"no model", "{}", "the definition has no model"},
      {"other model", with([](json& d) { d["model"]["type"] = "WordPiece"; }), "unsupported model type \"WordPiece\""},
      {"no vocabulary", with([](json& d) { d["model"].erase("vocab"); }), "the definition's model has no vocabulary"},
      {"no merges", with([](json& d) { d["model"].erase("merges"); }), "the definition's model has no merges"},
      {"merge of an unknown token", with([](json& d) { d["model"]["merges"].push_back("q zz"); }),
       "the merge \"q zz\" uses a token that is not in the vocabulary"},
      {"merge making an unknown token", with([](json& d) { d["model"]["merges"].push_back("x y"); }),
       "the merge \"x y\" makes a token that is not in the vocabulary"},
      {"other normalizer", with([](json& d) { d["normalizer"] = {{"type", "Nmt"}}; }), "unsupported normalizer type \"Nmt\""},
      {"other pre-tokenizer", with([](json& d) { d["pre_tokenizer"] = {{"type", "Metaspace"}}; }),
       "unsupported pre-tokenizer type \"Metaspace\""},
      {"bad pattern", with([](json& d) { d["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"] = "[a-"; }),
       "the pattern \"[a-\" is not a valid regular expression"},
      {"other post-processor", with([](json& d) { d["post_processor"] = {{"type", "Magic"}}; }),
       "unsupported post-processor type \"Magic\""},
      {"unknown unk", with([](json& d) { d["model"]["unk_token"] = "<unk>"; }),
       "the definition's unknown token \"<unk>\" is not in the vocabulary"},
      {"negative id", with([](json& d) { d["model"]["vocab"]["zz"] = -1; }), "the definition's vocabulary has an id out of range"},
      {"bad truncation", with([](json& d) { d["truncation"] = {{"direction", "Right"}}; }),
       "the definition's truncation has no maximum length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto t = ClipTokenizer::from_json(c.text);
    // Stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(t.ok());
    // rfind with position 0 can match at the start only, so this tests for a prefix. The rest of
    // the message, such as the JSON parser's own detail after "parse error", is left open.
    EXPECT_EQ(t.error().rfind(c.begins, 0), 0u) << t.error();
  }
}

TEST(ClipTokenizer, ReadsAFile) {
  quip::test::TempDir dir;
  const auto file = dir.path() / "clip-tokenizer.json";
  quip::test::write_file(file, clip_like().dump(2) + std::string(1000, ' '));  // trailing blanks are fine
  auto t = ClipTokenizer::from_file(file);
  ASSERT_THAT(t, IsOk());
  EXPECT_EQ(encode(*t, "cat"), (Ids{kStart, 602, kEnd}));

  // A missing file must come back as an error result with some message; its wording is not fixed
  // here.
  auto missing = ClipTokenizer::from_file(dir.path() / "nothing.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace quip::seeing

namespace quip::seeing {
namespace {

// Piece boundaries show in the ids: the last character of each piece takes "</w>".
TEST(ClipTokenizer, SplitBehaviours) {
  using test::ch;
  using test::eow;
  struct Case {
    const char* label;
    nlohmann::json pre_tokenizer;
    const char* text;
    std::vector<uint32_t> ids;
  };
  // Splits at a literal "-". With `invert` the parts between the matches take the role of the
  // matches, so "Removed" then drops the letters and keeps the dashes.
  auto split = [](const char* behavior, bool invert = false) {
    return nlohmann::json{{"type", "Split"}, {"pattern", {{"String", "-"}}}, {"behavior", behavior}, {"invert", invert}};
  };
  // Traced for "a-b--c": merged with previous gives the pieces a-, b-, - and c; merged with next
  // gives a, -b, - and -c; contiguous joins neighbouring matches and gives a, -, b, -- and c.
  const std::vector<Case> cases = {
      {"removed", split("Removed"), "a-b--c", {eow('a'), eow('b'), eow('c')}},
      {"isolated", split("Isolated"), "a-b--c", {eow('a'), eow('-'), eow('b'), eow('-'), eow('-'), eow('c')}},
      {"merged with previous", split("MergedWithPrevious"), "a-b--c",
       {ch('a'), eow('-'), ch('b'), eow('-'), eow('-'), eow('c')}},
      {"merged with next", split("MergedWithNext"), "a-b--c", {eow('a'), ch('-'), eow('b'), eow('-'), ch('-'), eow('c')}},
      {"contiguous", split("Contiguous"), "a-b--c", {eow('a'), eow('-'), eow('b'), ch('-'), eow('-'), eow('c')}},
      {"inverted: the matches are kept", split("Removed", true), "a-b--c", {eow('-'), eow('-'), eow('-')}},
      {"a literal pattern is not a regular expression", {{"type", "Split"}, {"pattern", {{"String", "."}}}, {"behavior", "Removed"}, {"invert", false}},
       "a.b", {eow('a'), eow('b')}},
      {"whitespace", {{"type", "Whitespace"}}, "hi, you!", {ch('h'), eow('i'), eow(','), ch('y'), ch('o'), eow('u'), eow('!')}},
      {"whitespace split", {{"type", "WhitespaceSplit"}}, "hi, you!", {ch('h'), ch('i'), eow(','), ch('y'), ch('o'), ch('u'), eow('!')}},
      {"digits one by one", {{"type", "Digits"}, {"individual_digits", true}}, "a12", {eow('a'), eow('1'), eow('2')}},
      {"digits together", {{"type", "Digits"}, {"individual_digits", false}}, "a12", {eow('a'), ch('1'), eow('2')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    nlohmann::json def = test::clip_like_definition();
    def["normalizer"] = nullptr;
    def["post_processor"] = nullptr;
    // An empty list, not a missing one, which would be a fault. With no merges each character
    // keeps its own id, so the pieces can be read straight from the ids.
    def["model"]["merges"] = nlohmann::json::array();
    // Replaces the whole sequence, its byte-level step included. The texts still find their
    // entries because printable ASCII characters stand for themselves in the byte-level alphabet.
    def["pre_tokenizer"] = c.pre_tokenizer;
    auto t = ClipTokenizer::from_json(def.dump());
    ASSERT_THAT(t, IsOk());
    auto ids = t->encode(c.text);
    ASSERT_THAT(ids, IsOk());
    EXPECT_EQ(*ids, c.ids);
  }
}

TEST(ClipTokenizer, NormalizerPieces) {
  struct Case {
    const char* label;
    nlohmann::json normalizer;
    const char* text;
    std::vector<uint32_t> ids;
  };
  using test::eow;
  // NFD splits "é" into e and a combining accent, which StripAccents can then remove; the order of
  // the two matters. In the last case "$" must be taken literally, since as a regular expression
  // it would match the end of the text and not the character.
  const std::vector<Case> cases = {
      {"strip", {{"type", "Strip"}, {"strip_left", true}, {"strip_right", true}}, "  a  ", {eow('a')}},
      {"strip accents after NFD",
       {{"type", "Sequence"}, {"normalizers", nlohmann::json::array({{{"type", "NFD"}}, {{"type", "StripAccents"}}})}},
       "\xC3\xA9", {eow('e')}},
      {"NFKC", {{"type", "NFKC"}}, "\xEF\xBC\xA1", {eow('A')}},  // fullwidth A
      {"prepend", {{"type", "Prepend"}, {"prepend", "x"}}, "a", {test::ch('x'), eow('a')}},
      {"literal replace", {{"type", "Replace"}, {"pattern", {{"String", "$"}}}, {"content", "s"}}, "a$", {test::ch('a'), eow('s')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    nlohmann::json def = test::clip_like_definition();
    def["normalizer"] = c.normalizer;
    // Keeps the whole text as one piece and adds no blank. The CLIP split pattern would drop
    // blanks by itself and so hide whether Strip had removed them.
    def["pre_tokenizer"] = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", false}};
    def["post_processor"] = nullptr;
    def["model"]["merges"] = nlohmann::json::array();
    auto t = ClipTokenizer::from_json(def.dump());
    ASSERT_THAT(t, IsOk());
    auto ids = t->encode(c.text);
    ASSERT_THAT(ids, IsOk());
    EXPECT_EQ(*ids, c.ids);
  }
}

}  // namespace
}  // namespace quip::seeing

namespace quip::seeing {
namespace {

// The merges against a plain reference (the adjacent pair of lowest rank, leftmost among
// equals, merged one at a time) on random words over a small alphabet with random merges.
TEST(ClipTokenizer, MergesAgreeWithAPlainReference) {
  // A fixed seed, and the raw generator with % instead of a distribution, give the same merges and
  // words with every standard library.
  std::mt19937 rng(20261215);
  std::vector<std::string> tokens = {"a", "b", "c"};
  std::vector<std::pair<std::string, std::string>> merges;
  std::set<std::string> have(tokens.begin(), tokens.end());
  while (merges.size() < 40) {
    const std::string& l = tokens[rng() % tokens.size()];
    const std::string& r = tokens[rng() % tokens.size()];
    // The length is tested first, so a text that is too long is not entered in the set. Skipping
    // texts already present means each token has one id and one merge that makes it.
    if (l.size() + r.size() > 6 || !have.insert(l + r).second) continue;
    merges.emplace_back(l, r);
    // Must be the last use of l and r in a round: they refer into `tokens`, and push_back may move
    // its elements. The joined text is built before that happens.
    tokens.push_back(l + r);
  }
  nlohmann::json vocab = nlohmann::json::object();
  for (size_t i = 0; i < tokens.size(); ++i) vocab[tokens[i]] = i;
  nlohmann::json merge_list = nlohmann::json::array();
  for (const auto& [l, r] : merges) merge_list.push_back(l + " " + r);
  // With no suffix, normaliser or post-processor, and a pre-tokenizer that does not split, each
  // word reaches the merges unchanged and the ids are those of the merges alone.
  const nlohmann::json def = {{"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", false}}},
                              {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merge_list}}}};
  auto t = ClipTokenizer::from_json(def.dump());
  ASSERT_THAT(t, IsOk());

  auto reference = [&](const std::string& word) {
    std::vector<std::string> sym;
    for (char c : word) sym.push_back(std::string(1, c));
    while (true) {
      // A `best` equal to the number of symbols means that no pair was found. The inner loop looks
      // just at ranks below the best so far, so a later pair of equal rank cannot replace an
      // earlier one, which keeps the leftmost.
      size_t best = sym.size(), best_rank = merges.size();
      for (size_t i = 0; i + 1 < sym.size(); ++i)
        for (size_t r = 0; r < best_rank; ++r)
          if (merges[r].first == sym[i] && merges[r].second == sym[i + 1]) {
            best = i;
            best_rank = r;
            break;
          }
      if (best == sym.size()) break;
      // The left symbol takes over the text of the right one before that is erased. Each round
      // removes one symbol, so the loop ends.
      sym[best] += sym[best + 1];
      sym.erase(sym.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    std::vector<uint32_t> ids;
    // The lookup finds an entry because each symbol is either one of the three letters or the
    // result of a listed merge.
    for (const auto& s : sym) ids.push_back(vocab[s].get<uint32_t>());
    return ids;
  };
  for (int round = 0; round < 300; ++round) {
    std::string word;
    const size_t len = 1 + rng() % 30;
    for (size_t i = 0; i < len; ++i) word += char('a' + rng() % 3);
    SCOPED_TRACE(word);
    auto ids = t->encode(word);
    ASSERT_THAT(ids, IsOk());
    // Stops at the first word that differs; the trace above prints it.
    ASSERT_EQ(*ids, reference(word));
  }
}

// A long run of letters is one word; it is encoded whole, and quickly enough not to stall.
TEST(ClipTokenizer, AVeryLongWord) {
  auto t = ClipTokenizer::from_json(test::clip_like_definition().dump());
  ASSERT_THAT(t, IsOk());
  std::string word;
  for (int i = 0; i < 100000; ++i) word += "ca";
  word += "t";
  auto ids = t->encode(word, false);
  ASSERT_THAT(ids, IsOk());
  // The 200,001 letters first become 100,000 times "ca" and a final t</w>. The last "ca" then
  // joins with t</w>, which leaves 99,999 ids of 600 and one 602.
  ASSERT_EQ(ids->size(), 100000u);
  EXPECT_EQ(ids->front(), 600u);
  EXPECT_EQ(ids->back(), 602u);
}

}  // namespace
}  // namespace quip::seeing

namespace quip::seeing {
namespace {

// Added tokens matched before the normaliser (normalized: false) and their strip and
// whole-word options.
TEST(ClipTokenizer, AddedTokenOptions) {
  using test::ch;
  using test::eow;
  // Adds one token after the two the definition already has, and drops the post-processor so that
  // the ids show just the text. The new ids, from 900 up, have no entry in the model's vocabulary.
  auto with_token = [](nlohmann::json token) {
    nlohmann::json def = test::clip_like_definition();
    def["post_processor"] = nullptr;
    def["added_tokens"].push_back(token);
    auto t = ClipTokenizer::from_json(def.dump());
    EXPECT_THAT(t, IsOk());
    return std::move(t).value();
  };
  auto ids = [](const ClipTokenizer& t, const char* text) {
    auto r = t.encode(text);
    EXPECT_THAT(r, IsOk());
    return r.ok() ? *r : std::vector<uint32_t>{};
  };
  // Matched on the raw text: the upper-case form, before lower-casing, is the token.
  const ClipTokenizer raw = with_token({{"id", 900}, {"content", "[MASK]"}, {"normalized", false}, {"special", true}});
  EXPECT_EQ(ids(raw, "a[MASK]b"), (std::vector<uint32_t>{eow('a'), 900, eow('b')}));
  // The lower-case form is not the token, so it is split like other text: "[", "mask" and "]" are
  // three words, each with its last character in the ending form.
  EXPECT_EQ(ids(raw, "a[mask]"), (std::vector<uint32_t>{eow('a'), eow('['), ch('m'), ch('a'), ch('s'), eow('k'), eow(']')}));

  const ClipTokenizer strip = with_token(
      {{"id", 901}, {"content", "<x>"}, {"normalized", false}, {"lstrip", true}, {"rstrip", true}, {"special", true}});
  EXPECT_EQ(ids(strip, "a  <x>  b"), (std::vector<uint32_t>{eow('a'), 901, eow('b')}));

  // In "azz" the token's text follows a letter and is not a whole word, so the ordinary merges
  // handle it, and with none that fit each letter keeps its own id. The strip options are left out
  // of this token and the definition is still accepted.
  const ClipTokenizer word = with_token({{"id", 902}, {"content", "zz"}, {"normalized", false}, {"single_word", true}});
  EXPECT_EQ(ids(word, "a zz b"), (std::vector<uint32_t>{eow('a'), 902, eow('b')}));
  EXPECT_EQ(ids(word, "azz"), (std::vector<uint32_t>{ch('a'), ch('z'), eow('z')}));
}

}  // namespace
}  // namespace quip::seeing
