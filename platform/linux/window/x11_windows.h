// Questions to the X server about top-level windows, on a private connection behind a mutex
// so they may be asked from any thread: the foreground window (_NET_ACTIVE_WINDOW, or the
// top-level window holding the input focus when no window manager sets it), a window's process
// (_NET_WM_PID), and asking the window manager to activate a window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quip::shell {

class X11Windows {
 public:
  static X11Windows& instance();

  uint64_t foreground_window();
  // The process that owns the window by its _NET_WM_PID; 0 when unknown.
  int window_pid(uint64_t window);
  // Activation as a pager would ask for it (source indication 2), which window managers honour
  // past their focus-stealing prevention; without a window manager, raise and focus directly.
  void activate(uint64_t window, uint32_t timestamp = 0);
  bool window_manager_running();
  // The modifier keys held down now (from the server's key map).
  app::HeldModifiers held_modifiers();
  bool available();

 private:
  X11Windows();
  struct Impl;
  Impl* impl_;
};

}  // namespace quip::shell
