// Placeholder until the model-file tables land: the stealer counts as not downloaded.
#include "steal/stealer_files.h"

namespace quip::steal {

bool stealer_files_ready(const std::filesystem::path&) { return false; }

}  // namespace quip::steal
