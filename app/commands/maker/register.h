// Registration of the maker's commands: describe_image and sticker_cut.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_maker_commands(Dispatcher& dispatcher);

}  // namespace quip::app
