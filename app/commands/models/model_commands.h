// Registration of the model-file commands, and the payload of their progress events.
#pragma once

#include <cstdint>

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_models_commands(Dispatcher& dispatcher);

// {"received": ..., "total": ...}
json download_progress_json(uint64_t received, uint64_t total);

}  // namespace quip::app
