// Removing a digest's files, and single files.
#include "media/remove.h"

#include <cerrno>
#include <unistd.h>
#include <system_error>

#include "store/media_path.h"
#include "util/files.h"
#include "util/sha256.h"

namespace quip {

namespace fs = std::filesystem;

void remove_media_files(const fs::path& media_dir, const fs::path& thumbs_dir,
                        std::string_view sha256, std::string_view ext) {
  // The digest and extension come from rows that sync may have written: a value that is not
  // a digest or an extension could name a path outside the library.
  if (!is_sha256_hex(sha256)) return;
  std::error_code ec;
  if (is_safe_ext(ext)) fs::remove(media_path(media_dir, sha256, ext), ec);
  fs::remove(thumb_path(thumbs_dir, sha256), ec);
}

void remove_media_files(const AppState& state, std::string_view sha256, std::string_view ext) {
  remove_media_files(state.media_dir, state.thumbs_dir, sha256, ext);
}

Status remove_path_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return error(os_error_text(errno));
  return ok_status();
}

}  // namespace quip
