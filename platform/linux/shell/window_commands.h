// The window commands of the front end: open_main (with an optional view), open_picker_cmd and
// open_privacy (nothing to open on this platform). Bound here unless the command layer has
// bodies of its own for them.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::shell {

class ShellApp;

void register_window_commands(app::Dispatcher& dispatcher, ShellApp& shell);

}  // namespace quip::shell
