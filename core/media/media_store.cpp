// Stored files written once, completely, under their digest.
#include "media/media_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/files.h"
#include "util/uuid.h"

namespace quip {

namespace fs = std::filesystem;

bool stored_file_ok(const fs::path& path, uint64_t size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size;
}

namespace {

// "<digest>.<8 random hex>.part" beside the final "<digest>.<ext>".
fs::path part_path_for(const fs::path& final_path) {
  std::string stem = final_path.stem().string();
  return final_path.parent_path() / (stem + "." + new_uuid().substr(0, 8) + ".part");
}

Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(os_error_text(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return ok_status();
}

}  // namespace

Status ensure_media_file_with(const fs::path& final_path, uint64_t size,
                              const std::function<Status(int fd)>& fill) {
  if (stored_file_ok(final_path, size)) return ok_status();
  std::error_code ec;
  fs::create_directories(final_path.parent_path(), ec);
  if (ec) return error(ec.message());
  const fs::path part = part_path_for(final_path);
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return error(os_error_text(errno));
  Status filled = fill(fd);
  if (filled.ok() && ::close(fd) != 0) filled = error(os_error_text(errno));
  else if (!filled.ok()) ::close(fd);
  if (!filled.ok()) {
    fs::remove(part, ec);
    return filled;
  }
  // Flushes the part file, renames it into place and flushes the folder.
  return commit_temp_file(part, final_path);
}

Status ensure_media_file(const fs::path& final_path, std::string_view bytes) {
  return ensure_media_file_with(final_path, bytes.size(),
                                [&](int fd) { return write_all(fd, bytes); });
}

}  // namespace quip
