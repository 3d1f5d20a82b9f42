// A consistent copy of the open library database, made by "VACUUM INTO" under the database
// mutex into "<destination>.part", flushed and renamed onto the destination. Stale "-wal" and
// "-shm" files at the destination are removed first, so they can never be read with the copy.
#pragma once

#include <filesystem>

#include "store/db.h"
#include "util/result.h"

namespace quip::library {

inline constexpr const char* kCopyDatabaseFailed = "Couldn't copy the library's database: ";

// The copy alone, into `file` (removed first), under the lock; no rename, no flush.
Status vacuum_into(Db& db, const std::filesystem::path& file);

// The whole copy: failure "Couldn't copy the library's database: " and the cause.
Status copy_database(Db& db, const std::filesystem::path& dest);

// Removes `<file>-wal`, `<file>-shm` and `<file>-journal`; failures ignored.
void remove_database_side_files(const std::filesystem::path& file);

}  // namespace quip::library
