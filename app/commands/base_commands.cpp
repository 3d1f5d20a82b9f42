// Registration of the library, binder, settings, project, file and hand-off command bodies.
#include "commands/command_support.h"
#include "dispatch/dispatcher.h"

namespace quip::app {

void register_base_commands(Dispatcher& dispatcher) {
  bind_meme_commands(dispatcher);
  bind_handoff_commands(dispatcher);
  bind_binder_setting_commands(dispatcher);
  bind_project_commands(dispatcher);
  bind_file_commands(dispatcher);
}

}  // namespace quip::app
