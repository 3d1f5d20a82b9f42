// Registration of the memes area: each file's bodies, one call per file.
#include "commands/memes/register.h"

namespace quip::app {

void register_memes_commands(Dispatcher& dispatcher) {
  register_meme_commands(dispatcher);
  register_handoff_commands(dispatcher);
  register_binder_setting_commands(dispatcher);
  register_project_commands(dispatcher);
  register_file_commands(dispatcher);
}

}  // namespace quip::app
