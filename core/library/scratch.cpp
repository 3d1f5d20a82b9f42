// The library's scratch folder (see scratch.h).
#include "library/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <system_error>

#include "util/files.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackupPartNote = "backup-part.txt";
constexpr uint64_t kNoteLimit = 64 << 10;

// Cuts nanoseconds down to whole milliseconds, the unit of `started_ms`: 12 s and 345678901 ns
// give 12345.
int64_t mtime_ms(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// A regular file of this user, by lstat: a link is never followed.
bool own_regular_file(const fs::path& p, struct stat& st) {
  // `st` is filled by the same lstat that decides, so callers take size and time from it without a
  // second lookup.
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

fs::path scratch_dir(const fs::path& library_dir) { return library_dir / kScratchFolderName; }

Result<fs::path> ensure_scratch_dir(const fs::path& library_dir) {
  const fs::path dir = scratch_dir(library_dir);
  QUIP_CHECK(create_private_folders(dir));
  return dir;
}

Status note_backup_part(const fs::path& library_dir, const fs::path& part) {
  QUIP_TRY(fs::path dir, ensure_scratch_dir(library_dir));
  std::error_code ec;
  // The note is read by a later process, whose current folder may differ, and
  // remove_noted_backup_part refuses a path that is not absolute.
  const fs::path absolute = fs::absolute(part, ec);
  if (ec) return error(ec.message());
  return write_file_atomic(dir / kBackupPartNote, absolute.native());
}

void forget_backup_part(const fs::path& library_dir) {
  std::error_code ec;
  fs::remove(scratch_dir(library_dir) / kBackupPartNote, ec);
}

uint64_t remove_noted_backup_part(const fs::path& library_dir) {
  const fs::path note = scratch_dir(library_dir) / kBackupPartNote;
  auto text = read_file(note, kNoteLimit);
  // Without a readable note nothing is removed, and the note itself stays.
  if (!text.ok()) return 0;
  uint64_t removed = 0;
  const fs::path part(*text);
  struct stat st {};
  // Only what a backup writes: a name ending in ".zip.part", a file of ours, no link.
  if (part.is_absolute() && part.filename().native().ends_with(".zip.part") && own_regular_file(part, st) &&
      ::unlink(part.c_str()) == 0) {
    removed = static_cast<uint64_t>(st.st_size);
  }
  std::error_code ec;
  // The note goes even when the file it names was refused or could not be unlinked, so a later
  // start does not try it again.
  fs::remove(note, ec);
  return removed;
}

ScratchCount clear_scratch(const fs::path& library_dir, int64_t started_ms) {
  ScratchCount count;
  const fs::path dir = scratch_dir(library_dir);
  struct stat note_st {};
  // The noted archive comes before the sweep: the note is itself a regular file in this folder,
  // and once the loop had unlinked it the archive's path would be lost.
  if (own_regular_file(dir / kBackupPartNote, note_st) && mtime_ms(note_st) < started_ms) {
    if (uint64_t bytes = remove_noted_backup_part(library_dir); bytes > 0) {
      ++count.files;
      count.bytes += bytes;
    }
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st {};
    // A file stamped exactly `started_ms` belongs to this run and stays: with 5000, a file of 4999
    // goes and one of 5000 is kept. Subfolders and links are passed over.
    if (!own_regular_file(it->path(), st) || mtime_ms(st) >= started_ms) continue;
    if (::unlink(it->path().c_str()) == 0) {
      ++count.files;
      count.bytes += static_cast<uint64_t>(st.st_size);
    }
  }
  return count;
}

Status mark_unfinished(const fs::path& folder) {
  return write_file_atomic(folder / kUnfinishedMarker, "being filled by process " + std::to_string(::getpid()) + "\n");
}

// Called once the database has its final name; a restore killed before this leaves the folder
// marked, and so removable.
void mark_finished(const fs::path& folder) {
  std::error_code ec;
  fs::remove(folder / kUnfinishedMarker, ec);
  (void)fsync_path(folder, true);
}

namespace {

// Removes the marked folders inside `parent` that `goes` (given the marker's path and lstat)
// lets go.
size_t remove_marked(const fs::path& parent, const std::function<bool(const fs::path&, const struct stat&)>& goes) {
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat dir {};
    // lstat makes a link to a folder fail the S_ISDIR test, so remove_all is never started through
    // one.
    if (::lstat(it->path().c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != ::getuid()) continue;
    const fs::path marker = it->path() / kUnfinishedMarker;
    struct stat st {};
    if (!own_regular_file(marker, st) || !goes(marker, st)) continue;
    std::error_code rm;
    fs::remove_all(it->path(), rm);
    if (!rm) ++removed;
  }
  return removed;
}

}  // namespace

size_t remove_unfinished_folders(const fs::path& parent, int64_t started_ms) {
  // The marker's time is compared, not the folder's, which moves on as entries are added.
  return remove_marked(parent, [&](const fs::path&, const struct stat& st) { return mtime_ms(st) < started_ms; });
}

size_t remove_unfinished_folders_of_others(const fs::path& parent) {
  // Must equal what mark_unfinished writes, newline included; otherwise a restore running in this
  // process would lose its folder.
  const std::string mine = "being filled by process " + std::to_string(::getpid()) + "\n";
  return remove_marked(parent, [&](const fs::path& marker, const struct stat&) {
    auto text = read_file(marker, kNoteLimit);
    // A marker that cannot be read keeps its folder.
    return text.ok() && *text != mine;
  });
}

}  // namespace quip::library
