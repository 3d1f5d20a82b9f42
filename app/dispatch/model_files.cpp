// Model folder and size checks.
#include "dispatch/model_files.h"

#include <system_error>

#include "platform/platform.h"

namespace quip::app {

quip::Result<std::filesystem::path> models_dir(AppHandle& app) {
  QUIP_TRY(std::filesystem::path data, app.platform().app_data_dir());
  return data / "models";
}

bool file_has_size(const std::filesystem::path& folder, std::string_view name, uint64_t size) {
  std::error_code ec;
  std::filesystem::path p = folder / std::string(name);
  auto st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return false;
  uint64_t len = std::filesystem::file_size(p, ec);
  return !ec && len == size;
}

}  // namespace quip::app
