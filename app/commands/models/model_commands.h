// The payload of the model-file commands' progress events. (It still includes their
// registration, register.h, for the tests that reach it through here.)
#pragma once

#include <cstdint>

#include "commands/models/register.h"
#include "dispatch/command_result.h"

namespace quip::app {

// {"received": ..., "total": ...}
json download_progress_json(uint64_t received, uint64_t total);

}  // namespace quip::app
