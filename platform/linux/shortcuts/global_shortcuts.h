// System-wide shortcuts as X11 key grabs on the root window of GDK's display: each shortcut is
// grabbed with every combination of Caps Lock and Num Lock, so it works whichever of them is on.
// Presses and releases are delivered on the GTK main thread. When the keyboard mapping changes,
// every registered shortcut is grabbed again under its new key code.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "linux/shortcuts/accelerator.h"
#include "util/result.h"

namespace quip::shell {

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Accelerator&, bool pressed)>;

  // Needs GTK initialised on an X11 display.
  static GlobalShortcuts& instance();

  void set_handler(Handler h) { handler_ = std::move(h); }

  // Grabs the shortcut. Errors: already registered here, the key is not on the keyboard, or
  // another program holds the combination.
  Status register_shortcut(const Accelerator& a);
  void unregister_shortcut(const Accelerator& a);
  bool is_registered(const Accelerator& a) const;
  void unregister_all();

  // Internal: called by the X event filter and the keymap watcher.
  bool dispatch_key_event(unsigned keycode, unsigned state, bool pressed);
  void regrab_all();

 private:
  GlobalShortcuts();
  struct Grab {
    Accelerator acc;
    unsigned keycode;
  };
  Status grab(const Accelerator& a, unsigned& keycode_out);
  void ungrab(const Grab& g);
  std::vector<Grab> grabs_;
  // The shortcut whose key is down: its release belongs to it whatever modifiers are still held
  // (the modifiers are often let go before the key).
  std::optional<Grab> down_;
  Handler handler_;
};

}  // namespace quip::shell
