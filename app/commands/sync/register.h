// The sync commands that the front end's sync client calls: the shared-binder outbox, marks,
// blobs and apply, and the own-library outbox, mark, apply, state and restart, and the
// computer's name. The bodies only read arguments and shape answers; the work is in core/sync.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_shared_binder_commands(Dispatcher& dispatcher);
void register_own_library_commands(Dispatcher& dispatcher);
void register_sync_commands(Dispatcher& dispatcher);

}  // namespace quip::app
