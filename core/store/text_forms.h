// The text forms the library stores: slugs (the file-name form of a title), normalised tags,
// and cutting at a number of characters. Unicode-aware (ICU), never byte-wise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quip {

// Trimmed and lower-cased; alphanumerics kept, runs of anything else one "-" (none leading),
// trailing "-" removed, then the first 48 characters.
std::string slugify(std::string_view text);
// Trimmed, leading "#" removed, lower-cased, white-space-separated words joined by "-".
std::string normalize_tag(std::string_view text);
// The first n characters (code points); a shorter text whole.
std::string take_chars(std::string_view text, size_t n);

}  // namespace quip
