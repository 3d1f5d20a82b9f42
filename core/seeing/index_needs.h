// What the seeing thread asks of the model-file tables and of the `seen` counts: whether the
// search model files are all present, and how many pictures are indexed out of how many.
#pragma once

#include <cstdint>
#include <filesystem>

#include "store/db.h"

namespace quip::seeing {

// True when every file visual search and the index need lies in the models folder at its
// expected size. Asked afresh on every call.
bool search_files_ready(const std::filesystem::path& models_dir);

struct IndexCounts {
  int64_t seen = 0;   // distinct digests with a current `seen` row
  int64_t total = 0;  // distinct digests of the library
};

// Takes the database lock; a failing query counts 0.
IndexCounts index_counts(Db& db);

}  // namespace quip::seeing
