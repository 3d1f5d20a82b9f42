// Path equality and containment as pure text (see path_rules.h).
#include "library/path_rules.h"

namespace quip::library {
namespace {

// Splits paths into normalized components and answers equality and containment by comparing those
// lists, so separator style, doubled separators and a trailing separator make no difference.
bool is_sep(char c) { return c == '/' || c == '\\'; }

bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
}

}  // namespace

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  // The root marker keeps "/a/b" apart from the relative "a/b".
  if (!path.empty() && is_sep(path[0])) out.emplace_back("/");
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    // Only a first component counts as a drive: "C:\Lib" gives "c:", "Lib", which equals "c:/Lib/"
    // but not "c:/lib".
    if (out.empty() && is_drive(part)) {
      std::string drive(part);
      if (drive[0] >= 'A' && drive[0] <= 'Z') drive[0] = static_cast<char>(drive[0] - 'A' + 'a');
      out.push_back(std::move(drive));
      continue;
    }
    out.emplace_back(part);
  }
  return out;
}

bool paths_equal(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

bool path_inside(std::string_view inner, std::string_view outer) {
  const auto in = path_components(inner);
  const auto out = path_components(outer);
  // Guards the indexing below. Whole components are compared, so "/lib2" is not inside "/lib".
  if (out.size() > in.size()) return false;
  for (size_t i = 0; i < out.size(); ++i)
    if (in[i] != out[i]) return false;
  return true;
}

}  // namespace quip::library
