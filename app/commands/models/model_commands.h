// The payload of the model-file commands' progress events (their registration: register.h).
#pragma once

#include <cstdint>

#include "dispatch/command_result.h"

namespace quip::app {

// {"received": ..., "total": ...}
json download_progress_json(uint64_t received, uint64_t total);

}  // namespace quip::app
