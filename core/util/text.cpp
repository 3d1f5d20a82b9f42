/*
 * Handles UTF-8 text by code point through ICU. Trimming, counting, cutting and repair share
 * next_code_point, which moves pos past what it decoded, and they loop until pos reaches the end.
 * Lengths pass through int32_t, so a text must stay below 2 GiB.
 */
#include "util/text.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quip {

char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  // Reads s[i] without checking the end first, so pos must be below text.size(). It moves at least
  // one byte even on ill-formed input, which lets the callers' loops finish.
  U8_NEXT(s, i, len, c);
  pos = static_cast<size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t cp) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool err = false;
  // Surrogates and values above 0x10FFFF set err and become U+FFFD.
  U8_APPEND(buf, n, 4, static_cast<UChar32>(cp), err);
  if (err) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // A lone bad byte becomes three, so the 8 spare bytes cover four of them.
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) append_utf8(out, next_code_point(text, pos));
  return out;
}

bool is_whitespace(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

// Alphabetic or Numeric in Unicode (Nd, Nl, No), which is wider than u_isalnum (L*, Nd).
bool is_alphanumeric(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string trim(std::string_view text) {
  size_t start = 0;
  size_t end = text.size();
  size_t pos = 0;
  bool found = false;
  while (pos < text.size()) {
    size_t at = pos;
    char32_t cp = next_code_point(text, pos);
    if (!is_whitespace(cp)) {
      if (!found) start = at;
      found = true;
      // Moves after every non-space, so inner spaces stay: " a b " gives start 1, end 4.
      end = pos;
    }
  }
  if (!found) return {};
  return std::string(text.substr(start, end - start));
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps results the same on every system; Turkish rules would turn "I" into a
  // dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    next_code_point(text, pos);
    ++n;
  }
  return n;
}

std::string first_chars(std::string_view text, size_t n) {
  size_t pos = 0;
  // Advances by whole code points, so the cut never splits a sequence: "é1" with n = 1 stops at
  // byte 2.
  for (size_t i = 0; i < n && pos < text.size(); ++i) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace quip
