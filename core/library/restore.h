// Restoring a backup: the archive is inspected, unpacked into a new, empty folder named by the
// UTC date (" 2", " 3"... added when that name is taken), its stored paths are moved to the new
// folder, its database is checked, and only then does the pointer file name the new folder.
// The library in use is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/progress_throttle.h"
#include "util/result.h"

namespace quip::library {

inline constexpr const char* kRestoredDatabaseDamaged = "That backup's library is damaged.";

// "YYYY-MM-DD" of the UTC day of `ms` (milliseconds since the Unix epoch).
std::string utc_date_text(int64_t ms);

// The new folder's name before any suffix: <default>/library-restored-<date> for a library at
// the default folder, else <parent of the library>/Quipstack library (restored <date>) (the
// default folder standing in for a library without parent).
std::filesystem::path restore_folder_base(const std::filesystem::path& library_dir,
                                          const std::filesystem::path& default_dir,
                                          const std::string& date);

// Checks the unpacked database: opens read-only, PRAGMA quick_check, a `memes` table.
Status check_library_database(const std::filesystem::path& db_file);

// The whole restore; the answer is the new library folder.
Result<std::filesystem::path> restore_library(const std::filesystem::path& backup,
                                              const std::filesystem::path& library_dir,
                                              const std::filesystem::path& default_dir,
                                              ProgressThrottle& progress, int64_t now);

}  // namespace quip::library
