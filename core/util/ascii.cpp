/*
 * Compares and encodes text byte by byte without consulting the locale, so results don't vary with
 * the user's settings.
 */
#include "util/ascii.h"

namespace quip {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string percent_encoded_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  // Taken as unsigned so that a byte from 0x80 up shifts down to 0-15 and isn't negative: the
  // bytes C3 A9 become "%C3%A9".
  for (unsigned char c : path) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~' || c == '/';
    if (kept) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += upper_hex_digit(c >> 4);
      out += upper_hex_digit(c);
    }
  }
  return out;
}

std::string to_hex(std::span<const unsigned char> bytes) {
  // Sized up front, so byte i owns positions 2i and 2i+1; 0x0A gives "0a", its leading zero kept.
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = hex_digit(bytes[i] >> 4);
    out[2 * i + 1] = hex_digit(bytes[i]);
  }
  return out;
}

}  // namespace quip
