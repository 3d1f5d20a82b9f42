// The manifest `quipstack-backup.json` at the head of every backup archive: written
// pretty-printed with its keys in a fixed order, read by strict rules (all four keys, exact
// types, integers without fraction or exponent, no repeated key, nothing after the value; the
// array of the four values in order is accepted too).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::library {

inline constexpr const char* kManifestName = "quipstack-backup.json";
inline constexpr const char* kBackupDatabaseName = "jestfolio.db";
inline constexpr const char* kProductName = "Quipstack";
inline constexpr uint32_t kManifestVersion = 1;
// A manifest is a few lines; anything larger is no manifest.
inline constexpr uint64_t kManifestLimit = 1 << 20;

struct Manifest {
  std::string app;
  uint32_t version = 0;
  int64_t created_at = 0;
  int64_t memes = 0;
};

std::string write_manifest(const Manifest& manifest);
// The error is a short reason; callers answer with their own sentence.
Result<Manifest> parse_manifest(std::string_view text);

}  // namespace quip::library
