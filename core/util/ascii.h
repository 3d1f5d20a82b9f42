// ASCII rules for protocol text (header names, cookie names, tokens), where Unicode case
// folding would be wrong: case-blind comparison of the 26 letters only, hexadecimal digits, and
// the percent-encoding of a path.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quip {

// True when `a` and `b` are equal once A-Z are taken as a-z; every other byte must match.
bool ascii_iequals(std::string_view a, std::string_view b);

// True when every byte of `s` is below 0x80.
inline bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The lower-case hexadecimal digit of the low four bits of `value`.
constexpr char hex_digit(unsigned value) { return "0123456789abcdef"[value & 15]; }
// The same in upper case, as percent-encoding and escapes written for others take it.
constexpr char upper_hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

// `path` with every byte but the unreserved ones (A-Z, a-z, 0-9, "-", "_", ".", "~") and "/"
// percent-encoded in upper case: the path of a file: URI, whatever bytes the name holds.
std::string percent_encoded_path(std::string_view path);

// Two lower-case hexadecimal digits a byte, in order.
std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace quip
