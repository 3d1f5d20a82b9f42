// The library-changed event.
#include "dispatch/library_changed.h"

namespace quip::app {

// Sends the event through the application's bus with a null payload; the announcing form drops the
// status.
quip::Status emit_library_changed(AppHandle& app) {
  return app.events().emit(kLibraryChanged, json(nullptr), EventTarget::All);
}

void announce_library_changed(AppHandle& app) { (void)emit_library_changed(app); }

}  // namespace quip::app
