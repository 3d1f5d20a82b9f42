// Model folder and size checks.
#include "dispatch/model_files.h"

#include "platform/platform.h"
#include "util/files.h"

namespace quip::app {

quip::Result<std::filesystem::path> models_dir(AppHandle& app) {
  QUIP_TRY(std::filesystem::path data, app.platform().app_data_dir());
  return data / "models";
}

bool file_has_size(const std::filesystem::path& folder, std::string_view name, uint64_t size) {
  return quip::file_has_size(folder / std::string(name), size);
}

}  // namespace quip::app
