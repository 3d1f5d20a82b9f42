// Readiness of visual search: every file of the search model table (the picture models and
// the text reader included) present at its size, asked afresh on every search.
#include "models/model_status.h"
#include "models/model_tables.h"
#include "seeing/visual_search_internal.h"

namespace quip::seeing::search {

bool search_models_ready(const std::filesystem::path& models_dir) {
  return models::model_files_status(models_dir, models::search_model_files()).ready;
}

}  // namespace quip::seeing::search
