// Restoring a backup into a new library folder (see restore.h).
#include "library/restore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "library/entry_names.h"
#include "library/file_ops.h"
#include "library/inspect.h"
#include "library/manifest.h"
#include "library/path_rules.h"
#include "library/pointer_file.h"
#include "library/stored_paths.h"
#include "library/zip_reader.h"
#include "util/files.h"
#include "util/posix_file.h"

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

// Streams the open entry into `dest` through "<dest>.part".
Status unpack_entry(ZipReader& zip, const fs::path& dest) {
  const fs::path part = part_path_of(dest);
  ::unlink(part.c_str());
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return error(os_error_text(errno));
  Status done = ok_status();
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
  std::string uri = "file:";
  // Percent-encode the path for the URI form (immutable: no lock, no -shm, nothing written).
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : db_file.native()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  uri += "?mode=ro&immutable=1";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  bool good = rc == SQLITE_OK;
  if (good) {
    sqlite3_stmt* st = nullptr;
    good = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
           sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
           std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
    st = nullptr;
    good = good &&
           sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'memes'",
                              -1, &st, nullptr) == SQLITE_OK &&
           sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  if (!good) return error(kRestoredDatabaseDamaged);
  return ok_status();
}

Result<fs::path> restore_library(const fs::path& backup, const fs::path& library_dir,
                                 const fs::path& default_dir, ProgressThrottle& progress,
                                 int64_t now) {
  auto inspected = inspect_backup(backup);
  if (!inspected.ok()) return error(inspected.error());

  const fs::path base = restore_folder_base(library_dir, default_dir, utc_date_text(now));
  QUIP_TRY(const fs::path folder, create_new_folder(base));

  ZipOpenFailure failure = ZipOpenFailure::None;
  std::string why;
  auto zip = ZipReader::open(backup, failure, why);
  if (!zip) return error(why);
  const uint64_t total = zip->entries().size();

  for (size_t i = 0; i < zip->entries().size(); ++i) {
    const ZipEntry& entry = zip->entries()[i];
    const auto name = safe_entry_name(entry.name);
    if (!name || entry.is_symlink()) continue;
    const fs::path dest = folder / *name;
    if (entry.is_dir()) {
      QUIP_CHECK(make_folders(dest));
      continue;
    }
    QUIP_CHECK(make_folders(dest.parent_path()));
    QUIP_CHECK(zip->open_entry(i));
    QUIP_CHECK(unpack_entry(*zip, dest));
    zip->close_entry();
    if (i % 10 == 0 || i + 1 == total) progress.report(i + 1, total);
  }
  zip.reset();

  std::error_code ec;
  fs::remove(folder / kManifestName, ec);
  const fs::path db_file = folder / kBackupDatabaseName;
  // A backup made elsewhere names the files of its old folder; point them here.
  {
    auto rewritten = rewrite_stored_paths(db_file, std::nullopt, folder);
    if (!rewritten.ok()) return error(kRestoredDatabaseDamaged);
  }
  QUIP_CHECK(check_library_database(db_file));
  flush_folder_tree(folder);
  QUIP_CHECK(write_library_pointer(default_dir, folder));
  return folder;
}

}  // namespace quip::library
