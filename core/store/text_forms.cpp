// Slugs, normalised tags and character-wise cuts, over ICU's Unicode properties.
#include "store/text_forms.h"

#include "util/text.h"

namespace quip {

namespace {
constexpr size_t kSlugChars = 48;
}  // namespace

std::string take_chars(std::string_view text, size_t n) { return first_chars(text, n); }

std::string slugify(std::string_view text) {
  const std::string lower = to_lower(trim(text));
  std::string out;
  out.reserve(lower.size());
  bool pending_dash = false;
  size_t pos = 0;
  while (pos < lower.size()) {
    const size_t at = pos;
    const char32_t cp = next_code_point(lower, pos);
    if (is_alphanumeric(cp)) {
      if (pending_dash && !out.empty()) out += '-';
      pending_dash = false;
      out.append(lower, at, pos - at);
    } else {
      pending_dash = true;
    }
  }
  // Trailing runs never produce a dash above; the cut comes after, so it may end in "-".
  return take_chars(out, kSlugChars);
}

std::string normalize_tag(std::string_view text) {
  std::string trimmed = trim(text);
  size_t hashes = 0;
  while (hashes < trimmed.size() && trimmed[hashes] == '#') ++hashes;
  const std::string lower = to_lower(std::string_view(trimmed).substr(hashes));
  std::string out;
  bool in_word = false;
  size_t pos = 0;
  while (pos < lower.size()) {
    const size_t at = pos;
    const char32_t cp = next_code_point(lower, pos);
    if (is_whitespace(cp)) {
      in_word = false;
      continue;
    }
    if (!in_word && !out.empty()) out += '-';
    in_word = true;
    out.append(lower, at, pos - at);
  }
  return out;
}

}  // namespace quip
