/*
 * Turns dotted decimal text into a list of numbers and compares two such lists part by part; text
 * that fails to parse on either side makes the comparison false.
 */
#include "update/version.h"

namespace quip::update {

std::optional<std::vector<uint32_t>> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  std::vector<uint32_t> parts;
  if (text.empty() || text.size() > 64) return std::nullopt;
  uint64_t cur = 0;
  size_t digits = 0;
  // Runs one index past the end so that the last part is closed by the same branch as a dot;
  // "1..2" and "1." stop there with no digits.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0) return std::nullopt;
      parts.push_back(static_cast<uint32_t>(cur));
      cur = 0;
      digits = 0;
      continue;
    }
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    cur = cur * 10 + static_cast<uint64_t>(c - '0');
    // Nine digits give at most 999999999, so the cast to 32 bits above loses nothing.
    if (++digits > 9) return std::nullopt;
  }
  if (parts.size() > 4) return std::nullopt;
  return parts;
}

bool is_newer(std::string_view candidate, std::string_view running) {
  auto a = parse_version(candidate);
  auto b = parse_version(running);
  if (!a || !b) return false;
  size_t n = std::max(a->size(), b->size());
  for (size_t i = 0; i < n; ++i) {
    uint32_t x = i < a->size() ? (*a)[i] : 0;
    uint32_t y = i < b->size() ? (*b)[i] : 0;
    // The first difference decides, by number and not by text: "1.10" is newer than "1.9" since 10
    // > 9.
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace quip::update
