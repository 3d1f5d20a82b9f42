// Readers of a call's raw body and x- headers, shared by every raw-body command: header values
// are form-decoded (the front end percent-encodes them), frames of RGBA pixels are checked
// against their declared size with 64-bit arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/call.h"
#include "util/result.h"

namespace quip::app {

// The raw body; "Expected raw bytes" for a call whose body is JSON.
quip::Result<std::string_view> raw_body(const CommandCall& call);

// Decodes one header value: absent when it holds a byte other than tab or 0x20..0x7E; then read
// as one form-encoded value (ends at the first '&', '+' is a space, %XX a byte, a lone '%'
// stays), invalid UTF-8 replaced by U+FFFD; an empty result is absent.
std::optional<std::string> decode_header_value(std::string_view raw);

// The decoded value of header `name` (any case), as decode_header_value.
std::optional<std::string> read_header_text(const CommandCall& call, std::string_view name);

// For headers that name a path or an id: as read_header_text, and a value holding NUL is absent.
std::optional<std::string> read_header_id(const CommandCall& call, std::string_view name);

// An unsigned 32-bit decimal: an optional leading '+', then digits only, at most 4294967295.
std::optional<uint32_t> parse_u32_decimal(std::string_view text);
// A signed 64-bit decimal (optional sign, digits only).
std::optional<int64_t> parse_i64_decimal(std::string_view text);

// An RGBA frame carried as a raw body. The views point into the call's body, which must
// outlive the frame.
struct RawFrame {
  std::string_view rgba;                  // width * height * 4 bytes, rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string_view> plane;  // width * height bytes, when the body holds them
};

// "missing width", "missing height" (also for a size of 0), "Expected raw bytes",
// "frame is smaller than its size says", in that order of checking.
quip::Result<RawFrame> parse_raw_frame(const CommandCall& call);

}  // namespace quip::app
