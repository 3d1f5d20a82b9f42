// Copies through part files (see file_ops.h).
#include "library/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/files.h"
#include "util/posix_file.h"

namespace quip::library {

namespace fs = std::filesystem;

// Copies a file by way of a temporary sibling, and supplies the folder creation and flushing that
// go with such copies. The name built here serves the open, the rename and the cleanup after an
// error, so one destination takes one copy at a time.
fs::path part_path_of(const fs::path& path) {
  fs::path out = path;
  out += ".part";
  return out;
}

Status copy_file_through_part(const fs::path& source, const fs::path& dest, bool flush) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return error(os_error_text(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return error(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return error(os_error_text(EISDIR));
  const fs::path part = part_path_of(dest);
  ::unlink(part.c_str());
  // The unlink just before clears an old part file or link: O_NOFOLLOW would fail on a link, and
  // mode 0600 applies only to a file created by this call.
  UniqueFd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return error(os_error_text(errno));
  auto copied = copy_fd(in.get(), out.get());
  Status done = copied.ok() ? ok_status() : Status(std::move(copied).take_error());
  if (done.ok() && flush) done = fsync_fd(out.get());
  // Closing precedes the rename, so an error reported at close still keeps the copy from taking
  // its final name.
  if (done.ok()) done = out.close();
  if (done.ok()) done = rename_path(part, dest);
  if (!done.ok()) {
    out.reset();
    ::unlink(part.c_str());
  }
  return done;
}

bool flush_folder_tree(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::syncfs(fd.get()) == 0;
}

Status make_folders(const fs::path& folder) { return create_private_folders(folder); }

}  // namespace quip::library
