// missing_shas and store_blob.
#include "sync/blobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/media_path.h"
#include "sync/blob_names.h"
#include "util/files.h"
#include "util/sha256.h"

namespace quip::sync {
namespace {

// Writes all bytes to a new or truncated file; the OS error text on failure.
Status write_all(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return error(os_error_text(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return error(os_error_text(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return error(os_error_text(errno));
  return ok_status();
}

}  // namespace

std::vector<std::string> missing_shas(
    const std::filesystem::path& media_dir,
    const std::vector<std::pair<std::string, std::string>>& shas) {
  std::vector<std::string> out;
  for (const auto& [sha, ext] : shas) {
    if (!is_blob_name(sha, ext)) continue;
    if (!blob_present(media_dir, sha, ext)) out.push_back(sha);
  }
  return out;
}

Status store_blob(const std::filesystem::path& media_dir, std::string_view body,
                  const std::optional<std::string>& sha, const std::optional<std::string>& ext) {
  if (!sha) return error(kMissingShaMessage);
  if (!ext) return error(kMissingExtMessage);
  const std::string digest = sha256_hex(body);
  if (digest != *sha) return error(kChecksumMessage);
  if (!is_extension(*ext)) return error(kMissingExtMessage);

  const std::filesystem::path target = media_path(media_dir, digest, *ext);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return error(os_error_text(ec.value()));
  std::filesystem::path part = target;
  part += ".part";
  if (auto st = write_all(part, body); !st.ok()) {
    std::filesystem::remove(part, ec);
    return st;
  }
  // Flushes the file before the rename and the folder after it; removes the part on failure.
  return commit_temp_file(part, target);
}

}  // namespace quip::sync
