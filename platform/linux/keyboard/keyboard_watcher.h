// The keyboard-watching thread of the typed trigger: XInput2 raw key events from the whole
// desktop, translated into characters with libxkbcommon under the server's current keymap, fed
// to a TypedTrigger together with the foreground window (_NET_ACTIVE_WINDOW, or the input focus
// without a window manager). It only watches: no key is grabbed or swallowed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "linux/keyboard/typed_trigger.h"

namespace quip::shell {

class KeyboardWatcher {
 public:
  using OnTrigger = std::function<void(unsigned count)>;

  // Starts the thread on its own X connection to `display_name` (empty: $DISPLAY). Returns
  // false when the display, XInput2 or the keymap is not available (the trigger then stays off).
  // The callback runs on the watcher thread and must return at once.
  bool start(TypedTrigger& trigger, OnTrigger on_trigger, const std::string& display_name = "");
  void stop();
  ~KeyboardWatcher();

  // True once the thread has selected its events (tests wait for it before typing).
  bool ready() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quip::shell
