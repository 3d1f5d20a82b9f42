// Registration of the template stealer's commands: steal_warm and steal_detect
// (steal_commands.cpp) and steal_clean, the word removal (clean_command.cpp).
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_steal_commands(Dispatcher& dispatcher);
// The part of it in clean_command.cpp.
void register_steal_clean_command(Dispatcher& dispatcher);

}  // namespace quip::app
