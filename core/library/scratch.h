// The library's scratch folder, `<library>/scratch`: the database copies a backup and the
// Jestfolio import work from, and the note naming a backup's archive while it is being written.
// They lie beside the database they copy, in the library's own private folder: never in the
// shared temporary folder, where another user could have made the folder first, nor in the work
// folder, whose files the page may read. What a killed run left there is removed at the next
// start (clear_scratch) or by the next run of the same operation.
#pragma once

#include <cstdint>
#include <filesystem>

#include "util/result.h"

namespace quip::library {

inline constexpr const char* kScratchFolderName = "scratch";

std::filesystem::path scratch_dir(const std::filesystem::path& library_dir);

// Creates the scratch folder (mode 0700) when missing; the answer is its path.
Result<std::filesystem::path> ensure_scratch_dir(const std::filesystem::path& library_dir);

// Writes the note naming the part file a backup is writing, so that a backup killed midway
// has its partial archive removed later wherever the user chose to put it.
Status note_backup_part(const std::filesystem::path& library_dir, const std::filesystem::path& part);
void forget_backup_part(const std::filesystem::path& library_dir);

// Removes the partial archive the note names (a regular file of this user whose name ends in
// ".zip.part", nothing else) and the note itself. Returns the bytes removed.
uint64_t remove_noted_backup_part(const std::filesystem::path& library_dir);

struct ScratchCount {
  size_t files = 0;
  uint64_t bytes = 0;
};

// Removes every regular file in the scratch folder last changed before `started_ms`
// (milliseconds since the epoch), the noted partial archive included.
ScratchCount clear_scratch(const std::filesystem::path& library_dir, int64_t started_ms);

// A folder being filled (a restore's new library folder) carries this file until it is
// complete, so that what a killed run left half-filled is known as such and removed.
inline constexpr const char* kUnfinishedMarker = ".quipstack-unfinished";
Status mark_unfinished(const std::filesystem::path& folder);
void mark_finished(const std::filesystem::path& folder);

// Removes every folder directly inside `parent` that still carries the marker, written before
// `started_ms` (never a link, nor a folder of another user). Returns how many went. At start.
size_t remove_unfinished_folders(const std::filesystem::path& parent, int64_t started_ms);

// The same for markers another process wrote (the marker names its process): before a new
// restore, when a restore of this process may be running but no other can be.
size_t remove_unfinished_folders_of_others(const std::filesystem::path& parent);

}  // namespace quip::library
