// Registration of the library, binder, settings, project, file and hand-off command bodies.
#include "dispatch/dispatcher.h"

namespace quip::app {

void register_base_commands(Dispatcher& dispatcher) { (void)dispatcher; }

}  // namespace quip::app
