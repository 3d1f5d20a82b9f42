// Whether every model file the template stealer needs lies in the models folder at its
// expected size; asked afresh by every stealer command, never remembered.
#pragma once

#include <filesystem>

namespace quip::steal {

bool stealer_files_ready(const std::filesystem::path& models_dir);

}  // namespace quip::steal
