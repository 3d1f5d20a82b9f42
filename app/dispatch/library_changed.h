// The `library-changed` event: emitted once by each command that changed what the library
// window lists, after the change and after the database lock is released. Code outside a
// command body (collectors, the indexer) calls announce_library_changed directly.
#pragma once

#include "dispatch/app_handle.h"
#include "util/result.h"

namespace quip::app {

inline constexpr const char* kLibraryChanged = "library-changed";

// Emits `library-changed` (payload null) to every window; the delivery error when it fails.
quip::Status emit_library_changed(AppHandle& app);

// As emit_library_changed, ignoring a failure to deliver.
void announce_library_changed(AppHandle& app);

}  // namespace quip::app
