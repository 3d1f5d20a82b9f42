// ASCII rules for protocol text (header names, cookie names, tokens), where Unicode case
// folding would be wrong: case-blind comparison of the 26 letters only, and lower-case hex.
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

// Two lower-case hexadecimal digits a byte, in order.
std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace quip
