// The Jestfolio import: finding the earlier application's library beside this application's
// data folder, and importing it through a scratch copy of its database files in the library's
// scratch folder (scratch.h), attached to the library's connection as `old` for the merge.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "library/jestfolio_merge.h"
#include "store/app_state.h"
#include "util/result.h"

namespace quip::library {

inline constexpr const char* kJestfolioIdentifier = "com.jestfolio.app";
inline constexpr const char* kNoJestfolio = "There's no Jestfolio library on this computer.";
inline constexpr const char* kCouldntReadJestfolio = "couldn't read Jestfolio's library: ";
inline constexpr const char* kScratchName = "jestfolio-import.db";

// <parent of data_dir>/com.jestfolio.app when it holds a regular file jestfolio.db.
std::optional<std::filesystem::path> jestfolio_folder(const std::filesystem::path& data_dir);

// {"found":bool,"importedAt":<setting as JSON, or null>}; takes the lock while reading settings.
Result<std::string> jestfolio_status_json(AppState& state, const std::filesystem::path& data_dir);

// The whole import: the copies (the database's scratch copy, the media files and thumbnails)
// without the database lock, then the merge under it in one transaction.
Result<ImportCounts> import_jestfolio(AppState& state, const std::filesystem::path& data_dir);

}  // namespace quip::library
