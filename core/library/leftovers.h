// What an interrupted run leaves in a library, removed at start-up: part files (copies still
// being written when the process died) in `media` and `thumbs`, stored files that no meme,
// project or saved document names (an ingest killed between writing its file and committing
// its row), the scratch folder's database copies and the partial archive of a killed backup,
// the folders a killed restore left half-filled (scratch.h), and the work folder's copies
// older than a day (work_files.h). Runs off the main thread while the application may already be serving: only files
// older than the start of this run are touched, and each stored file is checked and removed
// with the database lock held, the same check deletion uses, so a file an ingest of this run
// has just written is never taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/app_state.h"

namespace quip::library {

struct LeftoverCount {
  size_t part_files = 0;
  uint64_t part_bytes = 0;
  size_t orphan_files = 0;
  uint64_t orphan_bytes = 0;
  size_t scratch_files = 0;
  uint64_t scratch_bytes = 0;
  size_t unfinished_folders = 0;
  size_t work_files = 0;
  uint64_t work_bytes = 0;
};

// `started_ms` is the start of this run (milliseconds since the epoch): newer files are left
// alone. Writes one line with the counts to the log when anything was removed.
LeftoverCount clean_leftovers(AppState& state, int64_t started_ms);

}  // namespace quip::library
