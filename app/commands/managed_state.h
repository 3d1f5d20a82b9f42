// The managed state that start-up registers before the first command is served, in this order:
// the Zephora sign-in and the template stealer (both empty), the shared state of visual search
// (registered once the seeing thread, started here, holds its own reference), the slot of the
// bootstrap answer built ahead (empty), then the library.
// The application's setup hook and the test server both start through it.
#pragma once

#include <memory>

#include "dispatch/app_handle.h"
#include "store/app_state.h"
#include "util/result.h"

namespace quip::app {

// Fails when the models folder cannot be named or the seeing thread cannot be started.
quip::Status register_managed_state(AppHandle& app, std::shared_ptr<quip::AppState> state);

}  // namespace quip::app
