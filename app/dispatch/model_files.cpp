// Where the on-demand models and tools live.
#include "dispatch/model_files.h"

#include "platform/platform.h"

namespace quip::app {

quip::Result<std::filesystem::path> models_dir(AppHandle& app) {
  QUIP_TRY(std::filesystem::path data, app.platform().app_data_dir());
  return data / "models";
}

}  // namespace quip::app
