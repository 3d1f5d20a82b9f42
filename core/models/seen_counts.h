// How many distinct pictures of the library the seeing index holds at its current version,
// against all distinct pictures.
#pragma once

#include <cstdint>

#include "store/db.h"

namespace quip::models {

// The version every row the indexer writes to `seen` carries.
inline constexpr int64_t kSeenVersion = 1;

struct SeenCounts {
  int64_t seen = 0;   // distinct digests with a `seen` row of kSeenVersion
  int64_t total = 0;  // distinct digests of the memes
};

// Takes the database lock for both queries. Never fails: a query that fails counts 0.
SeenCounts count_seen(Db& db);

}  // namespace quip::models
