// The backup archive: the manifest, a "VACUUM INTO" copy of the database (made in the library's
// scratch folder, scratch.h) and every file of the library's `media` and `thumbs` folders,
// written to "<destination without extension>.zip.part" and renamed onto the destination when
// complete and flushed. A failed backup removes its partial archive and its copy; a killed one
// has them removed at the next start or by the next backup.
#pragma once

#include <filesystem>

#include "util/progress_throttle.h"
#include "store/db.h"
#include "util/result.h"

namespace quip::library {

inline constexpr const char* kWriteThereFailed = "Couldn't write there: ";
inline constexpr const char* kBackupScratchName = "backup.db";

// x.zip -> x.zip.part, x -> x.zip.part, x.bak -> x.zip.part.
std::filesystem::path backup_part_path(const std::filesystem::path& dest);

// Writes the archive; progress counts the database as one step and each file as one.
// Backups in one process run one at a time (they share the scratch copy's name). Only regular
// files are archived (links, even to files, are left out); how many entries were left out goes
// to the log and to `skipped` when given.
Status write_backup(Db& db, const std::filesystem::path& library_dir, const std::filesystem::path& dest,
                    ProgressThrottle& progress, size_t* skipped = nullptr);

}  // namespace quip::library
