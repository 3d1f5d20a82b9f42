// Registration of the model-file commands: search_status, steal_status, search_download and
// steal_download.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_models_commands(Dispatcher& dispatcher);

}  // namespace quip::app
