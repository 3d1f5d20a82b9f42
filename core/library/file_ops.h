// File copies of library maintenance: a copy goes to "<destination>.part" and is renamed onto
// its final name only when complete, so no final name ever holds a truncated file. Copies are
// flushed in batches: flush_folder_tree() syncs the file system of a folder once, before the
// step that makes a batch of copies live (the database rename, the pointer file, the commit).
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace quip::library {

// "<path>.part", beside the path.
std::filesystem::path part_path_of(const std::filesystem::path& path);

// Copies `source` to `dest` through part_path_of(dest), replacing a file at `dest`. With
// `flush`, the copy is fsync'd before its rename. The error is the file system's text.
Status copy_file_through_part(const std::filesystem::path& source,
                              const std::filesystem::path& dest, bool flush = false);

// Writes everything cached for the file system that holds `folder` (syncfs); false on failure.
bool flush_folder_tree(const std::filesystem::path& folder);

// Creates the folder and its parents; the file system's text on failure.
Status make_folders(const std::filesystem::path& folder);

}  // namespace quip::library
