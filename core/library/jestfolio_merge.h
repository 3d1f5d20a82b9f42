// Merging the library of the earlier application Jestfolio into this one: memes (with their
// media files and thumbnails), tags, binders with their memberships, and Studio projects, in one
// transaction. The caller holds the database lock and has attached Jestfolio's database (a
// scratch copy) as `old`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.h"
#include "util/result.h"

namespace quip::library {

struct ImportCounts {
  uint32_t added = 0;
  uint32_t merged = 0;
  uint32_t binders = 0;
  uint32_t projects = 0;
};

// {"added":..,"merged":..,"binders":..,"projects":..}
std::string import_counts_json(const ImportCounts& counts);

// The binder of `main` that a Jestfolio binder joins: the same id first, else a name equal
// under the database's lower() (ASCII letters only); nothing when neither exists.
Result<std::optional<std::string>> find_import_binder(Db& db, std::string_view id,
                                                      std::string_view name);

// Before the merge, without the library's lock: copies the files the merge will name (the media
// files and thumbnails of the Jestfolio memes that are new here), through part files, and
// flushes them, so that the merge under the lock finds them and only writes rows. `old` is the
// Jestfolio database (a scratch copy), `library` a connection of its own to this library (read
// only; a meme that arrives meanwhile is still handled by the merge, which copies what is
// missing then).
Status copy_jestfolio_files(Db& old, Db& library, const std::filesystem::path& jestfolio_dir,
                            const std::filesystem::path& media_dir, const std::filesystem::path& thumbs_dir);

Result<ImportCounts> merge_jestfolio_library(Db& db, const std::filesystem::path& jestfolio_dir,
                                             const std::filesystem::path& media_dir,
                                             const std::filesystem::path& thumbs_dir);

}  // namespace quip::library
