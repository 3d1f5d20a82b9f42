// Where a stored file lies: <media_dir>/<first two characters of the digest>/<digest>.<ext>
// (the whole digest as the folder when it is shorter). Pure path building.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quip {

inline std::filesystem::path media_path(const std::filesystem::path& base, std::string_view sha256,
                                        std::string_view ext) {
  std::string folder(sha256.substr(0, 2));
  std::string name(sha256);
  name += '.';
  name += ext;
  return base / folder / name;
}

// The thumbnail of a digest: <thumbs_dir>/<digest>.webp.
inline std::filesystem::path thumb_path(const std::filesystem::path& thumbs_dir,
                                        std::string_view sha256) {
  return thumbs_dir / (std::string(sha256) + ".webp");
}

// Checks for values from outside that become parts of file names.
// An extension: 1 to 16 ASCII letters and digits.
inline bool is_safe_ext(std::string_view ext) {
  if (ext.empty() || ext.size() > 16) return false;
  for (char c : ext) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace quip
