// Binds every command body of the application to the dispatcher. Called once by the setup hook
// (and by the test server) before the first call is served.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_all(Dispatcher& dispatcher);

}  // namespace quip::app
