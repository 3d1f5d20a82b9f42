// Unicode text helpers over UTF-8 std::string, through ICU (never <cctype> for user text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quip {

// Invalid UTF-8 sequences replaced by U+FFFD; valid text is returned unchanged.
std::string to_valid_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

// Unicode White_Space trimmed from both ends.
std::string trim(std::string_view text);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view text);

// Number of code points (text assumed valid UTF-8).
size_t char_count(std::string_view text);

// The first `n` code points of `text`.
std::string first_chars(std::string_view text, size_t n);

// Code point classes (Unicode properties).
bool is_alphanumeric(char32_t cp);
bool is_whitespace(char32_t cp);

// Decodes the code point at `pos` (advancing it); invalid bytes decode as U+FFFD.
char32_t next_code_point(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t cp);

}  // namespace quip
