// Small helpers of the on-demand model and tool downloads: where models live, and whether a
// file is already there with its expected size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "dispatch/app_handle.h"
#include "util/result.h"

namespace quip::app {

// The application's data folder joined with "models"; the platform's error text when the data
// folder cannot be named. Creates nothing.
quip::Result<std::filesystem::path> models_dir(AppHandle& app);

// True when folder/name exists (links followed) with exactly `size` bytes; any failure to read
// its metadata gives false. Reads no content.
bool file_has_size(const std::filesystem::path& folder, std::string_view name, uint64_t size);

// For any model-file entry with `name` and `size` members.
template <class Entry>
bool file_has_size(const std::filesystem::path& folder, const Entry& entry) {
  return file_has_size(folder, std::string_view(entry.name), static_cast<uint64_t>(entry.size));
}

}  // namespace quip::app
