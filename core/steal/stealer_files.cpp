// The stealer's readiness: the presence test of the model-file tables over its own table.
#include "steal/stealer_files.h"

#include "models/model_status.h"
#include "models/model_tables.h"

namespace quip::steal {

bool stealer_files_ready(const std::filesystem::path& models_dir) {
  return models::model_files_status(models_dir, models::steal_model_files()).ready;
}

}  // namespace quip::steal
