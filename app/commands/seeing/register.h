// The vision and search commands' registration.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_seeing_commands(Dispatcher& dispatcher);

}  // namespace quip::app
