// Removing files: a digest's stored file with its thumbnail, and a single path.
#pragma once

#include <filesystem>
#include <string_view>

#include "store/app_state.h"
#include "util/result.h"

namespace quip {

// Deletes media_path(media_dir, sha256, ext) and the digest's thumbnail; failures (a missing
// file among them) are ignored. A digest or extension that is not a safe file-name part
// removes nothing.
void remove_media_files(const std::filesystem::path& media_dir,
                        const std::filesystem::path& thumbs_dir, std::string_view sha256,
                        std::string_view ext);
void remove_media_files(const AppState& state, std::string_view sha256, std::string_view ext);

// Deletes one file; the operating system's error text on failure.
Status remove_path_file(const std::filesystem::path& path);

}  // namespace quip
