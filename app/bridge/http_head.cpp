// Request heads and body framing for the loopback server (see http_head.h).
#include "bridge/http_head.h"
#include "util/ascii.h"

#include <algorithm>
#include <cstring>

namespace quip::app::http {
namespace {

// Turns the bytes of a request into a checked head and finds where its body ends. HeadReader::next
// runs over a growing buffer, applies the size limits as bytes arrive and hands the complete head
// to parse_lines, which fills the RequestHead. body_framing then decides from the headers how the
// body is delimited, and ChunkedDecoder unpacks a chunked one piece by piece. Reader and decoder
// keep their position between calls, so one object serves one head or one body.
bool is_tchar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also finds the string's closing zero, so a zero byte has to be excluded separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string thousands(size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: 65536 has three left before its
    // third digit and becomes "65,536".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

HeadResult bad(int status, std::string message) {
  HeadResult r;
  r.status = HeadStatus::Bad;
  r.http_status = status;
  r.message = std::move(message);
  return r;
}

HeadResult malformed() { return bad(400, "The request is malformed."); }

// Lines may end in CR LF or in LF alone. Only one CR is dropped; a second one stays and fails the
// later checks.
std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the complete head in `text` (lines ending in LF, the last one the empty line).
HeadResult parse_lines(std::string_view text, const HeadLimits& limits, RequestHead& out) {
  out = RequestHead{};
  size_t eol = text.find('\n');
  std::string_view line = without_cr(text.substr(0, eol));
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return malformed();
  size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly one space separates the parts: two in a row would make the target empty, and a further
  // one later makes the version longer than its eight characters.
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return malformed();
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  for (unsigned char c : method) {
    if (!is_tchar(c)) return malformed();
  }
  for (unsigned char c : target) {
    if (c <= 0x20 || c == 0x7f) return malformed();
  }
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/") return malformed();
  if (version[5] != '1' || version[6] != '.') {
    // A well-known later version gets its own answer: HTTP/2.0 gives 505, while HTTP/0.9 is
    // malformed.
    if (version[5] >= '2' && version[5] <= '9') return bad(505, "Only HTTP/1.1 is served here.");
    return malformed();
  }
  if (version[7] != '0' && version[7] != '1') return malformed();
  out.minor_version = version[7] - '0';
  if (target.empty() || (target[0] != '/' && target != "*")) return malformed();
  out.method = std::string(method);
  out.target = std::string(target);
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  size_t hash = path.find('#');
  if (hash != std::string_view::npos) path = path.substr(0, hash);
  // Decoded only after the query is cut off, so an escaped question mark stays in the path:
  // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1". The query is kept encoded for
  // query_param to split first.
  out.path = percent_decode(path, false);
  if (q != std::string_view::npos) {
    std::string_view query = target.substr(q + 1);
    out.query = std::string(query.substr(0, query.find('#')));
  }

  size_t pos = eol + 1;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view field = without_cr(text.substr(pos, end - pos));
    pos = end + 1;
    if (field.empty()) break;  // the end of the head
    // A line that starts with whitespace would continue the previous one (obsolete folding).
    if (field[0] == ' ' || field[0] == '\t') return malformed();
    size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return malformed();
    std::string_view name = field.substr(0, colon);
    for (unsigned char c : name) {
      // This also refuses a space between the name and the colon.
      if (!is_tchar(c)) return malformed();
    }
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    for (unsigned char c : value) {
      if (c == 0 || c == '\r' || c == '\n') return malformed();
    }
    if (value.size() > limits.max_value) return bad(431, value_too_long_text(limits));
    if (out.headers.size() >= limits.max_headers) return bad(431, too_many_headers_text(limits));
    out.headers.emplace_back(std::string(name), std::string(value));
  }
  // find() returns the first match, so with two Host headers a check would see just one of them.
  if (out.count("Host") > 1) return bad(400, "The request names more than one host.");
  HeadResult r;
  r.status = HeadStatus::Done;
  return r;
}

}  // namespace

// Decodes once, from left to right: "%2541" becomes "%41", not "A". An escape that is cut short or
// has a wrong digit is kept as it stands, so decoding never fails.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string too_many_headers_text(const HeadLimits& limits) {
  return "The request has more than " + thousands(limits.max_headers) + " headers.";
}
std::string value_too_long_text(const HeadLimits& limits) {
  return "A request header is longer than " + thousands(limits.max_value) + " bytes.";
}
std::string head_too_large_text(const HeadLimits& limits) {
  return "The request's headers are larger than " + thousands(limits.max_total) + " bytes in all.";
}

// Returns the first match, ignoring case, or null. The pointer leads into this head's own list and
// is good only while the list is unchanged.
const std::string* RequestHead::find(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (ascii_iequals(k, name)) return &v;
  }
  return nullptr;
}

size_t RequestHead::count(std::string_view name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers) n += ascii_iequals(k, name) ? 1 : 0;
  return n;
}

// Splits at "&" and "=" before decoding, so "secret=x%26y" gives "x&y". The first match wins; a
// missing parameter and one without a value both give an empty string.
std::string RequestHead::query_param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq), true) != name) continue;
    return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
  }
  return {};
}

// The caller passes the whole buffer from its first byte each time, old bytes included, because
// the kept offsets count from its start. After Done, consumed is the index of the first byte
// behind the head.
HeadResult HeadReader::next(std::string_view buffer, RequestHead& out) {
  // Every bound is judged at the byte that passes it, and a line's own checks at its line end,
  // so the answer depends on the bytes alone, never on how they were cut into reads: fed whole
  // or one byte at a time, the same head gets the same answer.
  while (true) {
    // Bytes searched by an earlier call are skipped, so a head that arrives byte by byte is still
    // scanned only once.
    size_t from = std::max(scanned_, line_start_);
    const void* hit = from < buffer.size() ? std::memchr(buffer.data() + from, '\n', buffer.size() - from) : nullptr;
    size_t eol = hit ? static_cast<size_t>(static_cast<const char*>(hit) - buffer.data()) : buffer.size();
    size_t end = hit ? eol + 1 : buffer.size();  // this line's bytes at hand: [line_start_, end)
    scanned_ = end;
    // The first byte of this line that passes a bound, when it has arrived; the line's own
    // bound comes first when both pass at the same byte.
    size_t line_bound = lines_ == 0 ? limits_.max_request_line : max_header_line();
    // An index, not a length: with a bound of 100 and a line that starts at 0, index 100 is the
    // 101st byte. The line end counts, so 99 bytes and the LF still fit.
    size_t at_line = line_start_ + line_bound;
    size_t at_total = head_start_ + limits_.max_total;
    if (at_line < end && at_line <= at_total) {
      if (lines_ == 0) {
        return bad(414, "The request address is longer than " + thousands(limits_.max_request_line) + " bytes.");
      }
      return bad(431, value_too_long_text(limits_));
    }
    if (at_total < end) return bad(431, head_too_large_text(limits_));
    // line_start_ stays where it is, so the next call goes on within this line.
    if (!hit) return HeadResult{};
    std::string_view line = without_cr(buffer.substr(line_start_, eol - line_start_));
    line_start_ = eol + 1;
    if (line.empty()) {
      if (lines_ > 0) {
        HeadResult r = parse_lines(buffer.substr(head_start_, eol + 1 - head_start_), limits_, out);
        if (r.status == HeadStatus::Done) r.consumed = eol + 1;
        return r;
      }
      // An empty line before the request line; they too must not grow without end.
      head_start_ = line_start_;
      // The total is measured from head_start_, which moves along with each leading empty line, so
      // that bound alone would never stop them.
      if (head_start_ > limits_.max_request_line) return malformed();
      continue;
    }
    ++lines_;
    // The extra one is the request line: with 100 headers allowed, the 102nd line is the first too
    // many.
    if (lines_ > limits_.max_headers + 1) return bad(431, too_many_headers_text(limits_));
  }
}

// For input that is at hand in one piece; a fresh reader gives the same answers as one fed in
// parts.
HeadResult parse_head(std::string_view input, const HeadLimits& limits, RequestHead& out) {
  HeadReader reader(limits);
  return reader.next(input, out);
}

// Returns nothing, with the reason in message unless that is null, when the headers leave the
// body's end in doubt. A length of 0 is treated like no length at all.
std::optional<BodyFraming> body_framing(const RequestHead& head, std::string* message) {
  BodyFraming f;
  bool has_length = false;
  bool chunked = false;
  int codings = 0;
  for (const auto& [k, v] : head.headers) {
    if (ascii_iequals(k, "Content-Length")) {
      // Nineteen digits stay below 10^19, which fits in 64 bits, so the sum below can't overflow.
      if (v.empty() || v.size() > 19) {
        if (message) *message = "The request's length is not a number.";
        return std::nullopt;
      }
      uint64_t n = 0;
      for (char c : v) {
        if (c < '0' || c > '9') {
          if (message) *message = "The request's length is not a number.";
          return std::nullopt;
        }
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      // A repeated length is accepted as long as the values agree.
      if (has_length && n != f.length) {
        if (message) *message = "The request gives two different lengths.";
        return std::nullopt;
      }
      has_length = true;
      f.length = n;
    } else if (ascii_iequals(k, "Transfer-Encoding")) {
      std::string_view rest = v;
      while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item.empty()) continue;
        ++codings;
        chunked = ascii_iequals(item, "chunked");
      }
      // The count runs across all Transfer-Encoding headers, so "gzip, chunked" is refused just
      // like two separate headers.
      if (codings != 1 || !chunked) {
        if (message) *message = "Only a chunked transfer coding is accepted.";
        return std::nullopt;
      }
    }
  }
  if (chunked && has_length) {
    if (message) *message = "The request gives both a length and a transfer coding.";
    return std::nullopt;
  }
  if (chunked) {
    f.kind = BodyFraming::Kind::Chunked;
  } else if (has_length && f.length > 0) {
    f.kind = BodyFraming::Kind::Length;
  }
  return f;
}

// Decodes as much as input holds and may stop anywhere, even inside a size or a line end; the step
// and counters carry over to the next call. After Done, used marks the first byte behind the body,
// which is not the decoder's to take.
ChunkedDecoder::State ChunkedDecoder::feed(std::string_view input, std::string& out, size_t& used, uint64_t limit) {
  constexpr size_t kMaxLine = 4096;
  constexpr size_t kMaxTrailers = 64 * 1024;
  size_t i = 0;
  while (i < input.size()) {
    char c = input[i];
    switch (step_) {
      case Step::Size: {
        int d = hex_value(c);
        if (d >= 0) {
          if (++digits_ > 15) return State::Bad;  // no chunk needs more than 2^60 bytes
          // Hexadecimal, first digit first: "1a" gives 1 × 16 + 10 = 26.
          remaining_ = remaining_ * 16 + static_cast<uint64_t>(d);
          ++i;
          break;
        }
        if (digits_ == 0) return State::Bad;
        // The character is not consumed here; the next step looks at it again.
        step_ = (c == '\r' || c == '\n') ? Step::SizeLf : Step::Ext;
        break;
      }
      case Step::Ext:
        if (c == '\r' || c == '\n') {
          step_ = Step::SizeLf;
          break;
        }
        if (++line_ > kMaxLine) return State::Bad;
        ++i;
        break;
      case Step::SizeLf:
        ++i;
        if (c == '\r') break;
        if (c != '\n') return State::Bad;
        line_ = 0;
        digits_ = 0;
        // A chunk of size 0 is the last one; only trailer lines and the closing empty line follow.
        step_ = remaining_ == 0 ? Step::Trailer : Step::Data;
        break;
      case Step::Data: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, input.size() - i));
        // Checked before anything is appended, so out never receives bytes beyond the limit;
        // over_limit_ tells this case apart from malformed input.
        if (decoded_ + take > limit) {
          over_limit_ = true;
          used = i;
          return State::Bad;
        }
        out.append(input.data() + i, take);
        decoded_ += take;
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) step_ = Step::DataCr;
        break;
      }
      case Step::DataCr:
        ++i;
        if (c == '\r') {
          step_ = Step::DataLf;
        } else if (c == '\n') {
          step_ = Step::Size;
        } else {
          return State::Bad;
        }
        break;
      case Step::DataLf:
        ++i;
        if (c != '\n') return State::Bad;
        step_ = Step::Size;
        break;
      case Step::Trailer:
        ++i;
        if (c == '\r') {
          step_ = Step::TrailerLf;
          break;
        }
        if (c == '\n') {
          // line_ counts the characters of the current trailer line, so 0 at its end means the
          // empty line that closes the body.
          if (line_ == 0) {
            used = i;
            return State::Done;
          }
          line_ = 0;
          break;
        }
        // Trailers are dropped, not stored, but still bounded, both for one line and for all of
        // them together.
        if (++line_ > kMaxLine || ++trailers_ > kMaxTrailers) return State::Bad;
        break;
      case Step::TrailerLf:
        ++i;
        if (c != '\n') return State::Bad;
        if (line_ == 0) {
          used = i;
          return State::Done;
        }
        line_ = 0;
        step_ = Step::Trailer;
        break;
    }
  }
  used = i;
  return State::More;
}

}  // namespace quip::app::http
