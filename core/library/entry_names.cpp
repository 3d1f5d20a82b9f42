// Safe entry names (see entry_names.h).
#include "library/entry_names.h"

#include <vector>

namespace quip::library {

std::optional<std::string> safe_entry_name(std::string_view raw) {
  if (raw.empty() || raw.find('\0') != std::string_view::npos) return std::nullopt;
  if (raw[0] == '/' || raw[0] == '\\') return std::nullopt;  // root, or \\server network prefix
  if (raw.size() >= 2 && raw[1] == ':') return std::nullopt;  // drive letter (C:x, C:\x)
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The bound includes raw.size(), where substr still yields a valid empty part, which is ignored;
  // i then passes the end and the loop stops.
  while (i <= raw.size()) {
    size_t j = i;
    while (j < raw.size() && raw[j] != '/' && raw[j] != '\\') ++j;
    std::string_view part = raw.substr(i, j - i);
    if (part == "..") {
      // Tested at each step, not on the final depth: "a/../../b" empties the list at the first
      // ".." and is refused at the second, while "a/b/../c" becomes "a/c".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out.append(p);
  }
  return out;
}

}  // namespace quip::library
