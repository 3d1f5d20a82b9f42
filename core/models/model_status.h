// Whether a table's model files are in the models folder: a file counts as present when it
// exists (links followed) at exactly its table size; its content is not read. Asked afresh by
// every caller, never remembered.
#pragma once

#include <cstdint>
#include <filesystem>

#include "models/model_tables.h"

namespace quip::models {

struct ModelStatus {
  bool ready = false;          // missing_bytes == 0
  uint64_t missing_bytes = 0;  // sizes of the entries not present
  uint64_t total_bytes = 0;    // sizes of all entries
};

// True when folder/entry.name is a file of exactly entry.size bytes. Never fails.
bool model_file_present(const std::filesystem::path& folder, const ModelFile& entry);

// Never fails, writes nothing.
ModelStatus model_files_status(const std::filesystem::path& folder, const ModelTable& table);

}  // namespace quip::models
