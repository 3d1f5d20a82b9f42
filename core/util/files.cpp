#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/uuid.h"

namespace quip {

fs::path unique_temp_path(const fs::path& target, std::string_view suffix) {
  std::string name = target.filename().string();
  name += '.';
  name += new_uuid().substr(0, 8);
  name += suffix;
  return target.parent_path() / name;
}

bool file_has_size(const fs::path& path, uint64_t size) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  uint64_t len = fs::file_size(path, ec);
  return !ec && len == size;
}

bool fsync_path(const fs::path& path, bool is_dir) {
  int fd = ::open(path.c_str(), (is_dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string os_error_text(int err) { return std::strerror(err); }

std::string path_text(const fs::path& path) { return path.string(); }

Status commit_temp_file(const fs::path& temp, const fs::path& target) {
  if (!fsync_path(temp)) {
    int err = errno;
    std::error_code ec;
    fs::remove(temp, ec);
    return error(os_error_text(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    std::error_code ec;
    fs::remove(temp, ec);
    return error(os_error_text(err));
  }
  fsync_path(target.parent_path().empty() ? fs::path(".") : target.parent_path(), true);
  return ok_status();
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path temp = unique_temp_path(target, ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return error(os_error_text(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      std::error_code ec;
      fs::remove(temp, ec);
      return error(os_error_text(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    std::error_code ec;
    fs::remove(temp, ec);
    return error(os_error_text(err));
  }
  return commit_temp_file(temp, target);
}

Result<std::string> read_file(const fs::path& path, uint64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return error(os_error_text(err));
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return error("The file is too large.");
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return error(os_error_text(err));
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit) {
      ::close(fd);
      return error("The file is too large.");
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

fs::path work_dir_path() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
    return fs::path(run) / "quipstack";
  return fs::path("/tmp") / ("quipstack-" + std::to_string(::getuid()));
}

Result<fs::path> ensure_work_dir() {
  const fs::path dir = work_dir_path();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error_text(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return error(os_error_text(errno));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return error("The work folder " + dir.string() + " is not a private folder of this user.");
  if ((st.st_mode & 0077) != 0) ::chmod(dir.c_str(), 0700);
  return dir;
}

}  // namespace quip
