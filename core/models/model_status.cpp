#include "models/model_status.h"

#include <system_error>

namespace quip::models {

bool model_file_present(const std::filesystem::path& folder, const ModelFile& entry) {
  std::error_code ec;
  std::filesystem::path p = folder / entry.name;
  auto st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return false;  // a folder under the name is missing
  uint64_t len = std::filesystem::file_size(p, ec);
  return !ec && len == entry.size;
}

ModelStatus model_files_status(const std::filesystem::path& folder, const ModelTable& table) {
  ModelStatus s;
  for (const auto& e : table) {
    s.total_bytes += e.size;
    if (!model_file_present(folder, e)) s.missing_bytes += e.size;
  }
  s.ready = s.missing_bytes == 0;
  return s;
}

}  // namespace quip::models
