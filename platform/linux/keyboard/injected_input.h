// The mark on the application's own synthetic keys. X11 carries nothing like an extra-info
// field on a synthetic event, so the paste brackets its injection with begin/end, and the
// keyboard watcher ignores key events from the XTEST device while an injection is open and for
// a short grace period after it (the events reach the watcher a moment after they are sent).
// Keys from the real keyboard are never ignored.
#pragma once

#include <cstdint>

namespace quip::shell {

void injected_input_begin();
void injected_input_end();

// True while an injection is open or ended less than `grace_ms` ago.
bool injected_input_active(int64_t grace_ms = 400);

// RAII form for a paste.
struct InjectedInputScope {
  InjectedInputScope() { injected_input_begin(); }
  ~InjectedInputScope() { injected_input_end(); }
  InjectedInputScope(const InjectedInputScope&) = delete;
  InjectedInputScope& operator=(const InjectedInputScope&) = delete;
};

}  // namespace quip::shell
