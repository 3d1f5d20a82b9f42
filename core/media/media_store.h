// Writing stored files: a stored file lies at media_path(media_dir, digest, ext) and is
// written through a part file of its own in the same folder ("<digest>.<random>.part", so
// concurrent writers of the same bytes never share one), flushed and renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "util/result.h"

namespace quip {

// True when a regular file of exactly `size` bytes lies at `path`.
bool stored_file_ok(const std::filesystem::path& path, uint64_t size);

// Writes `bytes` to `final_path` unless a regular file of that size is already there.
// Creates the folder. Errors are the operating system's text.
Status ensure_media_file(const std::filesystem::path& final_path, std::string_view bytes);

// The same, with the content produced by `fill`, which writes it to an open descriptor.
Status ensure_media_file_with(const std::filesystem::path& final_path, uint64_t size,
                              const std::function<Status(int fd)>& fill);

}  // namespace quip
