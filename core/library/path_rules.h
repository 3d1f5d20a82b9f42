// Comparing library folders as text: component by component, `/` and `\` alike, a drive letter
// without regard to case, nothing looked up on disk (no link followed, `..` not resolved).
// Pure functions, so Windows-style paths behave the same on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quip::library {

// The components of a path: empty and "." components dropped; a leading separator gives the
// root component "/", a leading drive letter the lower-cased component "c:".
std::vector<std::string> path_components(std::string_view path);

// Same components one by one.
bool paths_equal(std::string_view a, std::string_view b);
// `outer`'s components are a leading run of `inner`'s (so a path lies inside itself).
bool path_inside(std::string_view inner, std::string_view outer);

inline bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return paths_equal(std::string_view(a.native()), std::string_view(b.native()));
}
inline bool path_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  return path_inside(std::string_view(inner.native()), std::string_view(outer.native()));
}

}  // namespace quip::library
