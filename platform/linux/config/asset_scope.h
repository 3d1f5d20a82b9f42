// The folders whose files the page may read by path through the asset address: the default
// library's `media` and `thumbs` under the application data folder, the work folder, and the
// current library's `media` and `thumbs` when the library lies elsewhere. A request is allowed
// only when the file, with every symbolic link and ".." resolved, lies inside one of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quip::shell {

class AssetScope {
 public:
  AssetScope() = default;
  explicit AssetScope(std::vector<std::filesystem::path> roots);

  // The scope of the running application.
  static AssetScope for_app(const std::filesystem::path& app_data_dir, const std::filesystem::path& work_dir,
                            const std::filesystem::path& library_dir);

  // The resolved regular file when `path` (absolute) lies inside a root, else nothing.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& path) const;

  // The same for the percent-encoded absolute path of an asset address.
  std::optional<std::filesystem::path> resolve_encoded(std::string_view encoded) const;

  const std::vector<std::filesystem::path>& roots() const { return roots_; }

 private:
  std::vector<std::filesystem::path> roots_;
};

// Percent-decodes a path ("%2F" and the rest); nothing for a malformed escape or a NUL byte.
std::optional<std::string> percent_decode_path(std::string_view text);

}  // namespace quip::shell
