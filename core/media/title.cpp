// Titles suggested by file names.
#include "media/title.h"

#include "util/ascii.h"
#include "util/text.h"

namespace quip {

namespace {

}  // namespace

std::string title_from_name(std::string_view name) {
  // 1. The last path segment, cut at a query or fragment.
  if (size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name = name.substr(slash + 1);
  }
  if (size_t cut = name.find_first_of("?#"); cut != std::string_view::npos) {
    name = name.substr(0, cut);
  }
  // 2. A short extension after a dot that is not the first character.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0 &&
                                    name.size() - dot < 6) {
    name = name.substr(0, dot);
  }
  // 3. Underscores and hyphens are spaces; words joined by single spaces.
  std::string spaced(name);
  for (char& ch : spaced) {
    if (ch == '_' || ch == '-') ch = ' ';
  }
  const std::string text = to_valid_utf8(spaced);
  std::string joined;
  bool in_word = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    const char32_t cp = next_code_point(text, pos);
    if (is_whitespace(cp)) {
      in_word = false;
      continue;
    }
    if (!in_word && !joined.empty()) joined += ' ';
    in_word = true;
    joined.append(text, at, pos - at);
  }
  // 4. Camera and service names make no title.
  if (joined.empty()) return {};
  if (joined.size() >= 10 && joined.find(' ') == std::string::npos) {
    size_t digits = 0;
    for (char ch : joined) digits += (ch >= '0' && ch <= '9') ? 1 : 0;
    if (digits * 3 >= joined.size()) return {};
  }
  if (ascii_iequals(joined, "image") || ascii_iequals(joined, "giphy")) return {};
  return first_chars(joined, 80);
}

}  // namespace quip
