// Checking a backup archive before it is restored: its manifest is read (at most 1 MiB) and
// must be a valid manifest, and an entry `jestfolio.db` must be there. Only the central
// directory and the manifest entry are read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace quip::library {

inline constexpr const char* kNotABackup = "That isn't a Quipstack backup.";
inline constexpr const char* kBackupUnreadable = "That backup couldn't be read.";
inline constexpr const char* kBackupMissingLibrary = "That backup is missing its library.";
inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

struct BackupSummary {
  int64_t memes = 0;
  int64_t created_at = 0;
};

// {"memes":N,"createdAt":T}
std::string summary_json(const BackupSummary& summary);

Result<BackupSummary> inspect_backup(const std::filesystem::path& path);

}  // namespace quip::library
