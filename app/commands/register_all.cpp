// The one place where each area's command bodies are bound to the dispatcher.
//
// Adding an area: put its bodies in app/commands/<area>/ with a CMakeLists.txt of one line,
//   quip_module(NAME app_commands_<area> ROOT ${CMAKE_SOURCE_DIR}/app DEPS quip_app_dispatch ...)
// (app/commands/CMakeLists.txt adds the folder and links the library into the registration),
// define `void register_<area>_commands(Dispatcher&)` there, and add its declaration and its
// call below: one line each.
#include "commands/register_all.h"

namespace quip::app {

void register_base_commands(Dispatcher& dispatcher);
void register_sync_commands(Dispatcher& dispatcher);
void register_library_commands(Dispatcher& dispatcher);
void register_collect_commands(Dispatcher& dispatcher);
void register_maker_commands(Dispatcher& dispatcher);
void register_models_commands(Dispatcher& dispatcher);
void register_steal_commands(Dispatcher& dispatcher);
void register_zephora_commands(Dispatcher& dispatcher);
void register_seeing_commands(Dispatcher& dispatcher);

void register_all(Dispatcher& dispatcher) {
  register_base_commands(dispatcher);
  register_sync_commands(dispatcher);
  register_library_commands(dispatcher);
  register_collect_commands(dispatcher);
  register_maker_commands(dispatcher);
  register_models_commands(dispatcher);
  register_steal_commands(dispatcher);
  register_zephora_commands(dispatcher);
  register_seeing_commands(dispatcher);
}

}  // namespace quip::app
