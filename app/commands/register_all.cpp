// The one place where each area's command bodies are bound to the dispatcher.
//
// Adding an area: put its bodies in app/commands/<area>/ with a CMakeLists.txt of one line,
//   quip_module(NAME app_commands_<area> ROOT ${CMAKE_SOURCE_DIR}/app DEPS quip_app_dispatch ...)
// (app/commands/CMakeLists.txt adds the folder and links the library into the registration),
// declare `void register_<area>_commands(Dispatcher&)` in <area>/register.h, and include it and
// call it below: one line each. tests/app/commands/registration checks that every name of the
// command table then has exactly one body.
#include "commands/register_all.h"

#include "commands/collect/register.h"
#include "commands/library_maintenance/register.h"
#include "commands/maker/register.h"
#include "commands/memes/register.h"
#include "commands/models/register.h"
#include "commands/seeing/register.h"
#include "commands/steal/register.h"
#include "commands/sync/register.h"
#include "commands/zephora/register.h"

namespace quip::app {

void register_all(Dispatcher& dispatcher) {
  register_memes_commands(dispatcher);
  register_sync_commands(dispatcher);
  register_library_maintenance_commands(dispatcher);
  register_collect_commands(dispatcher);
  register_maker_commands(dispatcher);
  register_models_commands(dispatcher);
  register_steal_commands(dispatcher);
  register_zephora_commands(dispatcher);
  register_seeing_commands(dispatcher);
}

}  // namespace quip::app
