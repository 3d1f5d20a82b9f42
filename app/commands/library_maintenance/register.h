// Registration of the library-maintenance commands: library_info, library_reset,
// library_inspect, library_backup, library_restore, library_move, jestfolio_library and
// import_jestfolio.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_library_maintenance_commands(Dispatcher& dispatcher);

}  // namespace quip::app
