// Copies through part files (see file_ops.h).
#include "library/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/files.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Copies the whole of `in` to `out`: copy_file_range first (the kernel copies, no user buffer),
// plain read/write where the file systems do not support it.
bool copy_fd(int in, int out) {
  bool kernel = true;
  for (;;) {
    if (kernel) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF) {
        kernel = false;
        continue;
      }
      return false;
    }
    char buf[1 << 16];
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    const char* p = buf;
    while (n > 0) {
      ssize_t w = ::write(out, p, static_cast<size_t>(n));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += w;
      n -= w;
    }
  }
}

}  // namespace

fs::path part_path_of(const fs::path& path) {
  fs::path out = path;
  out += ".part";
  return out;
}

Status copy_file_through_part(const fs::path& source, const fs::path& dest, bool flush) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return error(os_error_text(errno));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return error(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return error(os_error_text(EISDIR));
  const fs::path part = part_path_of(dest);
  ::unlink(part.c_str());
  Fd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (out.fd < 0) return error(os_error_text(errno));
  auto fail = [&](int err) {
    ::unlink(part.c_str());
    return error(os_error_text(err));
  };
  if (!copy_fd(in.fd, out.fd)) return fail(errno);
  if (flush && ::fsync(out.fd) != 0) return fail(errno);
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return fail(errno);
  if (::rename(part.c_str(), dest.c_str()) != 0) return fail(errno);
  return ok_status();
}

bool flush_folder_tree(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return false;
  return ::syncfs(fd.fd) == 0;
}

Status make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error(ec.message());
  return ok_status();
}

}  // namespace quip::library
