// Restoring a backup: the archive is inspected and turned into a new, empty folder named by the
// UTC date (" 2", " 3"... added when that name is taken). Only a library comes out of it: the
// backup's database is rebuilt into the library's own schema (rebuild_database.h), its stored
// paths are moved to the new folder, and of the other entries only the files that database
// names are unpacked, each no longer than the archive says, all of them refused up front when
// they would not fit on the disk. Only then does the pointer file name the new folder. The
// library in use is never written. The new folder carries the unfinished marker of scratch.h
// until it is complete: what a killed restore left goes at the next restore or start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/progress_throttle.h"
#include "util/result.h"

namespace quip::library {

inline constexpr const char* kRestoredDatabaseDamaged = "That backup's library is damaged.";
inline constexpr const char* kNotEnoughSpace = "There isn't enough free space to restore that backup: it needs ";
// The backup's own database while it is rebuilt into the new folder's jestfolio.db.
inline constexpr const char* kUnpackedDatabaseName = "backup-library.db";

// "YYYY-MM-DD" of the UTC day of `ms` (milliseconds since the Unix epoch).
std::string utc_date_text(int64_t ms);

// The new folder's name before any suffix: <default>/library-restored-<date> for a library at
// the default folder, else <parent of the library>/Quipstack library (restored <date>) (the
// default folder standing in for a library without parent).
std::filesystem::path restore_folder_base(const std::filesystem::path& library_dir,
                                          const std::filesystem::path& default_dir,
                                          const std::string& date);

// Checks a database file: opens read-only, PRAGMA quick_check, a `memes` table.
Status check_library_database(const std::filesystem::path& db_file);

// The whole restore; the answer is the new library folder.
Result<std::filesystem::path> restore_library(const std::filesystem::path& backup,
                                              const std::filesystem::path& library_dir,
                                              const std::filesystem::path& default_dir,
                                              ProgressThrottle& progress, int64_t now);

}  // namespace quip::library
