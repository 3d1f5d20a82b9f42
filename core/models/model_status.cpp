/*
 * Measures how much of a model table is on disk, judging each file by exact size, so one cut short
 * counts as wholly missing.
 */
#include "models/model_status.h"

#include "util/files.h"

namespace quip::models {

bool model_file_present(const std::filesystem::path& folder, const ModelFile& entry) {
  return quip::file_has_size(folder / entry.name, entry.size);  // a folder under the name is missing
}

ModelStatus model_files_status(const std::filesystem::path& folder, const ModelTable& table) {
  ModelStatus s;
  for (const auto& e : table) {
    s.total_bytes += e.size;
    if (!model_file_present(folder, e)) s.missing_bytes += e.size;
  }
  // An empty table is ready, with both sums 0.
  s.ready = s.missing_bytes == 0;
  return s;
}

}  // namespace quip::models
