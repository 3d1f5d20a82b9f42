// The blocking parts of the stealer's warm-up and detection commands. Both run on the blocking
// pool, never on the main thread or a task worker, since they wait for the stealer's lock and
// for model loads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "steal/steal_state.h"
#include "text_detect/detect.h"
#include "util/result.h"

namespace quip::steal {

// Loads the detector and LaMa ahead of use, then lets go of the lock at once.
quip::Status warm_stealer_blocking(Steal& steal, const std::filesystem::path& models_dir);

// Finds the text lines of a width x height RGBA frame (alpha ignored) with the stealer's own
// detector, loading it when needed (never LaMa).
quip::Result<std::vector<text_detect::DetectedRegion>> detect_text_blocking(Steal& steal, std::string_view rgba,
                                                               uint32_t width, uint32_t height,
                                                               const std::filesystem::path& models_dir);

}  // namespace quip::steal
