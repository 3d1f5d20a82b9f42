// Moving the library: its media, thumbnails and a fresh copy of its database are copied into
// the target folder (the database last, so a folder holding jestfolio.db is complete), then the
// pointer file names the target. A target that already holds a library is only switched to.
// The library in use is never changed.
#pragma once

#include <filesystem>

#include "util/progress_throttle.h"
#include "store/db.h"
#include "util/result.h"

namespace quip::library {

inline constexpr const char* kPickOutside = "Pick a folder outside the library itself.";
inline constexpr const char* kCouldntUseFolder = "Couldn't use that folder: ";
inline constexpr const char* kCouldntCopy = "Couldn't copy ";

// True when the target already held a library and the pointer was only switched to it; false
// after a copy (and for a target that is the library folder itself, where nothing happens).
Result<bool> move_library(const std::filesystem::path& target,
                          const std::filesystem::path& library_dir,
                          const std::filesystem::path& default_dir, Db& db,
                          ProgressThrottle& progress);

}  // namespace quip::library
