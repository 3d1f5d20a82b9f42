// File primitives with the durability rules of the whole core: whatever lands under a final
// name is complete. Writers go to a uniquely named temporary file in the same folder, flush it
// (fsync), rename it over the target and flush the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip {

namespace fs = std::filesystem;

// A fresh name beside `target` that ends in `suffix` (".part" by default) and that no other
// writer in this or another process picks: "<stem>.<random>.part"-style.
fs::path unique_temp_path(const fs::path& target, std::string_view suffix = ".part");

// Writes the bytes to `target` through a temporary file renamed into place.
Status write_file_atomic(const fs::path& target, std::string_view bytes);

// Renames a finished temporary file into place after flushing it; removes it on failure.
Status commit_temp_file(const fs::path& temp, const fs::path& target);

// How write_through_temp opens its temporary file: Fresh refuses one that exists (a unique
// name), Reuse truncates a fixed name that an interrupted earlier write may have left.
enum class TempOpen { Fresh, Reuse };

// The durable write: creates `temp` (mode 0600: the library's files are the user's alone), lets `fill` write into its descriptor, closes
// it and commits it over `target` (commit_temp_file). On any failure the temporary file is
// removed and `target` keeps what it held.
Status write_through_temp(const fs::path& temp, const fs::path& target,
                          const std::function<Status(int fd)>& fill,
                          TempOpen how = TempOpen::Fresh);

// Copies the file at `from` to `to` as one durable write (the kernel copies where it can), the
// temporary name ending in `suffix`. The source's mode is not copied: the copy is 0600.
Status copy_file_atomic(const fs::path& from, const fs::path& to, std::string_view suffix = ".part");

// fsync of a file or a folder by path; false when it could not be opened or flushed.
bool fsync_path(const fs::path& path, bool is_dir = false);

// True when `path` is a regular file (links followed) of exactly `size` bytes; any failure to
// read its metadata answers false. Reads no content: downloaded models and tools count as
// present by their size alone.
bool file_has_size(const fs::path& path, uint64_t size);

// Reads a whole file, refusing files above `limit` bytes.
Result<std::string> read_file(const fs::path& path, uint64_t limit = UINT64_MAX);

// The operating system's text for errno `err` (as the front end shows it).
std::string os_error_text(int err);

// A path as UTF-8 text (the form stored in the database and sent to the front end).
std::string path_text(const fs::path& path);

// Creates `dir` and whatever parents it lacks, each folder made here with mode 0700 (folders
// that exist keep their mode): the library's folders are the user's alone.
Status create_private_folders(const fs::path& dir);

// Creates `file` empty with mode 0600 when no file has that name (one that exists is left as
// it is, a link not followed): for files another library then fills, such as SQLite's.
Status create_private_file(const fs::path& file);

// The per-user work folder: $XDG_RUNTIME_DIR/quipstack when set, else /tmp/quipstack-<uid>.
fs::path work_dir_path();

// The checked creation every writer of the work folder goes through: `dir` is made with mode
// 0700 (missing parents too) and refused when it is a symbolic link, not a folder or owned by
// another user, since in /tmp anyone could have made it first; group and other bits of an
// existing folder of ours are cleared.
inline constexpr const char* kWorkFolderNotPrivate = "is not a private folder of this user.";
Result<fs::path> ensure_work_dir(const fs::path& dir = work_dir_path());

}  // namespace quip
