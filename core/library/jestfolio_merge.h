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

Result<ImportCounts> merge_jestfolio_library(Db& db, const std::filesystem::path& jestfolio_dir,
                                             const std::filesystem::path& media_dir,
                                             const std::filesystem::path& thumbs_dir);

}  // namespace quip::library
