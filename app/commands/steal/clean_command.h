// Registration of steal_clean, the template stealer's word removal command.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_steal_clean_command(Dispatcher& dispatcher);

}  // namespace quip::app
