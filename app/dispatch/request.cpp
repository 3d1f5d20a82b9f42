// Raw bodies, x- headers and RGBA frames.
#include "dispatch/request.h"

#include "util/text.h"

namespace quip::app {
namespace {

// Turns the text and bytes of a raw call into checked values. Header text passes through
// decode_header_value() before the decimal parsers see it, and parse_raw_frame() combines two such
// sizes with the body. Bad input comes back as nullopt or an error text, never as an exception of
// its own. The frame's views borrow the call's bytes.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

quip::Result<std::string_view> raw_body(const CommandCall& call) {
  if (!call.raw) return quip::error("Expected raw bytes");
  return std::string_view(call.bytes);
}

std::optional<std::string> decode_header_value(std::string_view raw) {
  // The whole value is checked before the cut at '&', so a bad byte after it also makes the header
  // absent.
  for (unsigned char c : raw) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  size_t amp = raw.find('&');
  if (amp != std::string_view::npos) raw = raw.substr(0, amp);
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  if (bytes.empty()) return std::nullopt;
  return quip::to_valid_utf8(bytes);
}

std::optional<std::string> read_header_text(const CommandCall& call, std::string_view name) {
  const std::string* v = call.headers.find(name);
  if (!v) return std::nullopt;
  return decode_header_value(*v);
}

std::optional<std::string> read_header_id(const CommandCall& call, std::string_view name) {
  auto v = read_header_text(call, name);
  // A NUL can only come from "%00", since raw control bytes were refused before decoding.
  if (v && v->find('\0') != std::string::npos) return std::nullopt;
  return v;
}

std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so v is at most 4294967295 before the next step and v * 10 + 9
    // cannot overflow 64 bits.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::optional<int64_t> parse_i64_decimal(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    neg = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN is reachable.
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Tests v * 10 - d before computing it, as signed overflow is undefined. With v at
    // -922337203685477580, a next digit of 8 reaches INT64_MIN exactly and 9 is refused.
    if (v < (INT64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!neg) {
    // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus is refused.
    if (v == INT64_MIN) return std::nullopt;
    return -v;
  }
  return v;
}

quip::Result<RawFrame> parse_raw_frame(const CommandCall& call) {
  RawFrame f;
  auto w = read_header_text(call, "x-width");
  auto wv = w ? parse_u32_decimal(*w) : std::nullopt;
  // A frame of no pixels is refused like a missing size: nothing downstream can use it.
  if (!wv || *wv == 0) return quip::error("missing width");
  auto h = read_header_text(call, "x-height");
  auto hv = h ? parse_u32_decimal(*h) : std::nullopt;
  if (!hv || *hv == 0) return quip::error("missing height");
  QUIP_TRY(std::string_view body, raw_body(call));
  // width and height are below 2^32, so n fits in 64 bits; 4 * n may not, so compare by division.
  uint64_t n = static_cast<uint64_t>(*wv) * static_cast<uint64_t>(*hv);
  if (n > body.size() / 4) return quip::error("frame is smaller than its size says");
  f.width = *wv;
  f.height = *hv;
  f.rgba = body.substr(0, static_cast<size_t>(n * 4));
  // Pixels and plane take 5 bytes a pixel together: a 2 by 2 frame needs 16 bytes, and gets its
  // plane from 20 on.
  if (n <= body.size() / 5) f.plane = body.substr(static_cast<size_t>(n * 4), static_cast<size_t>(n));
  return f;
}

}  // namespace quip::app
