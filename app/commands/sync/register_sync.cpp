// Binds every sync command body to its name.
#include "commands/sync/register.h"

namespace quip::app {

void register_sync_commands(Dispatcher& dispatcher) {
  register_shared_binder_commands(dispatcher);
  register_own_library_commands(dispatcher);
}

}  // namespace quip::app
