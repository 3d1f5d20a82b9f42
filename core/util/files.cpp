// File primitives (see files.h), built on the POSIX file layer of posix_file.h.
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/posix_file.h"
#include "util/uuid.h"

namespace quip {

// Keeps the target's folder so that the later rename stays within one filesystem. The target
// "model.bin" with ".part" gives "model.bin.", eight characters of a new UUID, then ".part".
fs::path unique_temp_path(const fs::path& target, std::string_view suffix) {
  std::string name = target.filename().string();
  name += '.';
  name += new_uuid().substr(0, 8);
  name += suffix;
  return target.parent_path() / name;
}

// The error_code overloads turn a missing or unreadable path into false where the plain ones would
// throw.
bool file_has_size(const fs::path& path, uint64_t size) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  uint64_t len = fs::file_size(path, ec);
  return !ec && len == size;
}

namespace {

// A read-only descriptor is enough for fsync, and a folder can't be opened for writing at all.
// O_DIRECTORY makes the open fail when the path isn't a folder.
Status fsync_at(const fs::path& path, bool is_dir) {
  UniqueFd fd(::open(path.c_str(), (is_dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC));
  if (!fd) return error(os_error_text(errno));
  return fsync_fd(fd.get());
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

bool fsync_path(const fs::path& path, bool is_dir) { return fsync_at(path, is_dir).ok(); }

std::string os_error_text(int err) { return std::strerror(err); }

std::string path_text(const fs::path& path) { return path.string(); }

Status commit_temp_file(const fs::path& temp, const fs::path& target) {
  // The data is flushed before the rename: the other way round, a crash could leave the final name
  // on a file whose contents never reached the disk.
  Status done = fsync_at(temp, false);
  if (done.ok()) done = rename_path(temp, target);
  if (!done.ok()) {
    remove_quietly(temp);
    return done;
  }
  // The rename has happened; a folder that cannot be flushed leaves nothing to undo.
  (void)fsync_at(target.parent_path().empty() ? fs::path(".") : target.parent_path(), true);
  return ok_status();
}

Status write_through_temp(const fs::path& temp, const fs::path& target,
                          const std::function<Status(int fd)>& fill, TempOpen how) {
  // O_EXCL makes an existing file an error, so two writers can't share one temporary file; O_TRUNC
  // empties a leftover and starts over.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (how == TempOpen::Fresh ? O_EXCL : O_TRUNC);
  UniqueFd fd(::open(temp.c_str(), flags, 0600));
  if (!fd) return error(os_error_text(errno));
  Status filled = fill(fd.get());
  // Closed explicitly because close can report a write error that the writes themselves didn't,
  // and such a file must not be committed.
  if (filled.ok()) filled = fd.close();
  if (!filled.ok()) {
    fd.reset();
    remove_quietly(temp);
    return filled;
  }
  return commit_temp_file(temp, target);
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_through_temp(unique_temp_path(target, ".tmp"), target,
                            [bytes](int fd) { return write_all(fd, bytes); });
}

Status copy_file_atomic(const fs::path& from, const fs::path& to, std::string_view suffix) {
  // The source is opened before any temporary file exists, so a missing source leaves nothing to
  // remove.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return error(os_error_text(errno));
  return write_through_temp(unique_temp_path(to, suffix), to, [&](int out) -> Status {
    QUIP_TRY(uint64_t copied, copy_fd(in.get(), out));
    (void)copied;
    return ok_status();
  });
}

Result<std::string> read_file(const fs::path& path, uint64_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return error(os_error_text(errno));
  // The size known up front refuses a large file before reading any of it.
  if (static_cast<uint64_t>(st.st_size) > limit) return error("The file is too large.");
  // The limit goes along because the file may grow after fstat; read_all checks it again as the
  // bytes arrive.
  return read_all(fd.get(), limit);
}

fs::path work_dir_path() {
  // An empty variable counts as unset; otherwise the path would become the relative "quipstack".
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
    return fs::path(run) / "quipstack";
  return fs::path("/tmp") / ("quipstack-" + std::to_string(::getuid()));
}

Status create_private_folders(const fs::path& dir) {
  if (dir.empty()) return ok_status();
  struct stat st {};
  // stat follows links, so a link to a folder is accepted as that folder.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok_status();
    return error(os_error_text(ENOTDIR));
  }
  const fs::path parent = dir.parent_path();
  // Parents are made first, the recursion ending at the first folder that exists. The test against
  // `dir` itself stops at the root, whose parent is the root again.
  if (!parent.empty() && parent != dir) QUIP_CHECK(create_private_folders(parent));
  // EEXIST is no failure: another process may have made the folder since the stat above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error_text(errno));
  return ok_status();
}

Status create_private_file(const fs::path& file) {
  // With O_EXCL a link under this name fails with EEXIST, even a dangling one, so it is left alone
  // like a file that exists.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd && errno != EEXIST) return error(os_error_text(errno));
  return ok_status();
}

Result<fs::path> ensure_work_dir(const fs::path& dir) {
  const fs::path parent = dir.parent_path();
  if (!parent.empty()) QUIP_CHECK(create_private_folders(parent));
  // A name already taken passes here and is judged by the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error_text(errno));
  // lstat, not stat: a link planted under the name (even to a folder of ours) is refused.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return error(os_error_text(errno));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return error("The work folder " + dir.string() + " " + kWorkFolderNotPrivate);
  // Only group and other bits matter: 0755 & 0077 is 0055, so the mode is reset to 0700, while
  // 0700 gives 0 and skips the chmod.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return error(os_error_text(errno));
  return dir;
}

}  // namespace quip
