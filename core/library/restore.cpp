// Restoring a backup into a new library folder (see restore.h).
#include "library/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "library/entry_names.h"
#include "library/file_ops.h"
#include "library/inspect.h"
#include "library/manifest.h"
#include "library/named_files.h"
#include "library/path_rules.h"
#include "library/pointer_file.h"
#include "library/rebuild_database.h"
#include "library/scratch.h"
#include "library/stored_paths.h"
#include "library/zip_reader.h"
#include "store/db.h"
#include "util/files.h"
#include "util/posix_file.h"
#include "util/text.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 8192;

// Days since 1970-01-01 to a Gregorian date (Howard Hinnant's civil_from_days).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

fs::path strip_trailing_separators(fs::path p) {
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Creates `base`, or `base 2`, `base 3`... whichever is free first; never an existing folder.
Result<fs::path> create_new_folder(const fs::path& base) {
  QUIP_CHECK(make_folders(base.parent_path()));
  for (int n = 1; n < 10000; ++n) {
    fs::path candidate = base;
    if (n > 1) candidate += " " + std::to_string(n);
    if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return error(os_error_text(errno));
  }
  return error(os_error_text(EEXIST));
}

// What every SQLite database file begins with.
constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
// Room left free on the disk after a restore, beyond what the backup's files take.
constexpr uint64_t kSpareSpace = 64ull << 20;

// Streams the open entry into `dest` through "<dest>.part". With `header`, data that does not
// begin with it is refused before anything is written.
Status unpack_entry(ZipReader& zip, const fs::path& dest, std::string_view header = {}) {
  std::string head;
  while (head.size() < header.size()) {
    char buf[64];
    QUIP_TRY(size_t n, zip.read(buf, header.size() - head.size()));
    if (n == 0) break;
    head.append(buf, n);
  }
  if (head != header) return error(kRestoredDatabaseDamaged);
  const fs::path part = part_path_of(dest);
  ::unlink(part.c_str());
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return error(os_error_text(errno));
  Status done = write_all(fd.get(), head);
  char buf[kChunk];
  while (done.ok()) {
    auto n = zip.read(buf, sizeof buf);
    if (!n.ok()) {
      done = std::move(n).take_error();
      break;
    }
    if (*n == 0) break;
    done = write_all(fd.get(), std::string_view(buf, *n));
  }
  if (done.ok()) done = fd.close();
  if (done.ok()) done = rename_path(part, dest);
  if (!done.ok()) {
    fd.reset();
    ::unlink(part.c_str());
  }
  return done;
}

uint64_t add_capped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string megabytes(uint64_t bytes) { return std::to_string(add_capped(bytes, (1 << 20) - 1) >> 20); }

// Refuses a restore whose files would not fit on the disk of `folder` with room to spare.
Status check_free_space(const fs::path& folder, uint64_t needed) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return error(os_error_text(errno));
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  if (needed > free_bytes || free_bytes - needed < kSpareSpace)
    return error(kNotEnoughSpace + megabytes(add_capped(needed, kSpareSpace)) + " MB and there are " +
                 megabytes(free_bytes) + " MB free.");
  return ok_status();
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

std::string utc_date_text(int64_t ms) {
  int64_t days = ms / 86400000;
  if (ms < 0 && ms % 86400000 != 0) --days;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

fs::path restore_folder_base(const fs::path& library_dir, const fs::path& default_dir,
                             const std::string& date) {
  if (paths_equal(library_dir, default_dir)) return default_dir / ("library-restored-" + date);
  const fs::path lib = strip_trailing_separators(library_dir);
  fs::path parent = lib.parent_path();
  if (parent.empty() || parent == lib) parent = default_dir;
  return parent / ("Quipstack library (restored " + date + ")");
}

Status check_library_database(const fs::path& db_file) {
  auto checked = [&]() -> Result<bool> {
    QUIP_TRY(std::shared_ptr<Db> db, Db::open_existing(db_file, Db::Access::ReadOnly, Db::Trust::Outside));
    auto lock = db->lock();
    {
      QUIP_TRY(Stmt st, db->prepare_once("PRAGMA quick_check"));
      QUIP_TRY(bool row, st.step());
      if (!row) return false;
      QUIP_TRY(std::string_view verdict, st.text_view(0));
      if (verdict != "ok") return false;
    }
    QUIP_TRY(Stmt st, db->prepare_once("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'memes'"));
    return st.step();
  }();
  if (!checked.ok() || !*checked) return error(kRestoredDatabaseDamaged);
  return ok_status();
}

// The backup's database is unpacked first, beside the folder's final database name, and
// rebuilt into the library's own schema under the part name of that database; the files it
// names are then unpacked, and only those, and the rebuilt database takes its final name last,
// so that a folder holding jestfolio.db is a complete library.
Result<fs::path> restore_library(const fs::path& backup, const fs::path& library_dir,
                                 const fs::path& default_dir, ProgressThrottle& progress,
                                 int64_t now) {
  auto inspected = inspect_backup(backup);
  if (!inspected.ok()) return error(inspected.error());

  const fs::path base = restore_folder_base(library_dir, default_dir, utc_date_text(now));
  // Folders an earlier restore left half-filled (it was killed) go first.
  remove_unfinished_folders_of_others(base.parent_path());
  QUIP_TRY(const fs::path folder, create_new_folder(base));
  // Marked until complete, so that what a killed restore leaves is known as such.
  QUIP_CHECK(mark_unfinished(folder));

  ZipOpenFailure failure = ZipOpenFailure::None;
  std::string why;
  auto zip = ZipReader::open(backup, failure, why);
  if (!zip) return error(why);
  const std::vector<ZipEntry>& entries = zip->entries();
  const uint64_t total = entries.size();
  const long manifest_index = zip->find(kManifestName);
  const long db_index = zip->find(kBackupDatabaseName);
  if (db_index < 0) return error(kBackupMissingLibrary);

  // The database: its unpacked copy and the rebuilt one.
  const fs::path db_file = folder / kBackupDatabaseName;
  const fs::path unpacked = folder / kUnpackedDatabaseName;
  const fs::path rebuilt = part_path_of(db_file);
  const uint64_t db_size = entries[static_cast<size_t>(db_index)].size;
  QUIP_CHECK(check_free_space(folder, add_capped(db_size, db_size)));
  QUIP_CHECK(zip->open_entry(static_cast<size_t>(db_index)));
  QUIP_CHECK(unpack_entry(*zip, unpacked, kSqliteHeader));
  zip->close_entry();
  Status rebuilt_ok = rebuild_library_database(unpacked, rebuilt);
  remove_quietly(unpacked);
  if (!rebuilt_ok.ok()) return error(kRestoredDatabaseDamaged);
  // A backup made elsewhere names the files of its old folder; point them here.
  if (!rewrite_stored_paths(rebuilt, std::nullopt, folder).ok()) return error(kRestoredDatabaseDamaged);
  QUIP_CHECK(check_library_database(rebuilt));
  auto named = read_named_files(rebuilt, folder);
  if (!named.ok()) return error(kRestoredDatabaseDamaged);

  // The entries to unpack: the files the library names, once each, all of them fitting.
  std::vector<std::optional<std::string>> chosen(entries.size());
  uint64_t needed = 0;
  {
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < entries.size(); ++i) {
      const ZipEntry& entry = entries[i];
      if (entry.is_dir() || entry.is_symlink()) continue;
      auto name = safe_entry_name(entry.name);
      if (!name || !named->holds(*name) || !taken.insert(*name).second) continue;
      needed = add_capped(needed, entry.size);
      chosen[i] = std::move(name);
    }
  }
  QUIP_CHECK(check_free_space(folder, needed));
  QUIP_CHECK(make_folders(folder / "media"));
  QUIP_CHECK(make_folders(folder / "thumbs"));

  for (size_t i = 0; i < entries.size(); ++i) {
    const bool done_before = static_cast<long>(i) == manifest_index || static_cast<long>(i) == db_index;
    if (!done_before && !chosen[i]) continue;
    if (chosen[i]) {
      const fs::path dest = folder / *chosen[i];
      QUIP_CHECK(make_folders(dest.parent_path()));
      QUIP_CHECK(zip->open_entry(i));
      QUIP_CHECK(unpack_entry(*zip, dest));
      zip->close_entry();
    }
    if (i % 10 == 0 || i + 1 == total) progress.report(i + 1, total);
  }
  zip.reset();

  flush_folder_tree(folder);
  {
    auto committed = commit_temp_file(rebuilt, db_file);
    if (!committed.ok()) return error(committed.error());
  }
  mark_finished(folder);
  QUIP_CHECK(write_library_pointer(default_dir, folder));
  return folder;
}

}  // namespace quip::library
