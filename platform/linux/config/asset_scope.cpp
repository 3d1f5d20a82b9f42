// Asset scope checks on fully resolved paths.
#include "linux/config/asset_scope.h"

#include <algorithm>

namespace quip::shell {

namespace fs = std::filesystem;

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares whole path elements, so "/data/media2/a.png" is not inside "/data/media", as a plain
// text prefix would have it. Both paths must be resolved beforehand, because ".." would be
// compared as a name.
bool is_inside(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (f == file.end() || *f != *r) return false;
  }
  return f != file.end();  // strictly below the root
}

}  // namespace

std::optional<std::string> percent_decode_path(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must be present: "%2" fails here, while "%2F" gives 2 * 16 + 15 = 47, a '/'.
      if (i + 2 >= text.size()) return std::nullopt;
      int a = hex(text[i + 1]), b = hex(text[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      out += static_cast<char>(a * 16 + b);
      i += 2;
    } else {
      out += text[i];
    }
  }
  // A NUL would end the path early in system calls, which would then see another file than the one
  // checked.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

AssetScope::AssetScope(std::vector<fs::path> roots) {
  for (auto& r : roots) {
    std::error_code ec;
    // The weak form accepts folders that do not exist yet; a root that cannot be resolved is left
    // out, and duplicates are kept once.
    fs::path c = fs::weakly_canonical(r, ec);
    if (ec || c.empty()) continue;
    if (std::find(roots_.begin(), roots_.end(), c) == roots_.end()) roots_.push_back(c);
  }
}

AssetScope AssetScope::for_app(const fs::path& app_data_dir, const fs::path& work_dir, const fs::path& library_dir) {
  std::vector<fs::path> roots = {app_data_dir / "media", app_data_dir / "thumbs", work_dir};
  // An empty library folder would add the relative roots "media" and "thumbs".
  if (!library_dir.empty()) {
    roots.push_back(library_dir / "media");
    roots.push_back(library_dir / "thumbs");
  }
  return AssetScope(std::move(roots));
}

std::optional<fs::path> AssetScope::resolve(const fs::path& path) const {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  // Fails for a missing file. The checks and the result use the resolved path, so callers should
  // open that one and not `path`.
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  for (const auto& root : roots_) {
    // The root itself is resolved now too: a root that is a link to elsewhere still counts
    // as the place the application keeps its files.
    fs::path real_root = fs::canonical(root, ec);
    if (ec) continue;
    if (is_inside(real, real_root)) return real;
  }
  return std::nullopt;
}

std::optional<fs::path> AssetScope::resolve_encoded(std::string_view encoded) const {
  auto decoded = percent_decode_path(encoded);
  // Tested after decoding, so a leading "%2F" counts as the slash.
  if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
  return resolve(fs::path(*decoded));
}

}  // namespace quip::shell
