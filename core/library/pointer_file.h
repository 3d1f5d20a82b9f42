// The pointer file `library.json` in the default library folder: the library folder for the
// next start, present only while that folder differs from the default one.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace quip::library {

inline constexpr const char* kPointerFileName = "library.json";
inline constexpr const char* kInvalidUtf8Path = "path contains invalid UTF-8 characters";

// Records `folder` as the library folder: deletes library.json when it equals the default
// folder (a failed deletion is ignored), otherwise writes {"path":"<folder>"} through a
// temporary file that is flushed and renamed into place. A folder whose path is not valid
// UTF-8 cannot be recorded and is refused with kInvalidUtf8Path.
Status write_library_pointer(const std::filesystem::path& default_dir,
                             const std::filesystem::path& folder);

}  // namespace quip::library
