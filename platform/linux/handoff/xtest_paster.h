// Synthetic keys through XTest on a connection of its own (never the GTK one, so a paste
// from the paste thread cannot race the main loop): the modifiers held now, one batch of key
// events sent together, and the focus helpers the paste needs (the active window and asking
// the window manager to activate one).
#pragma once

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "util/result.h"

namespace quip::linux_handoff {

class XTestPaster {
 public:
  // nullptr when XTest is missing or the display cannot be opened; `why` tells which.
  static quip::Result<std::unique_ptr<XTestPaster>> open(const char* display = nullptr);
  ~XTestPaster();
  XTestPaster(const XTestPaster&) = delete;
  XTestPaster& operator=(const XTestPaster&) = delete;

  app::HeldModifiers held_modifiers();
  // Sends the events and flushes; the caller marks them as its own (the keyboard watcher
  // ignores keys sent inside an InjectedInputScope).
  quip::Status send(const std::vector<app::KeyEvent>& events);

  // The window that has the focus: _NET_ACTIVE_WINDOW when a window manager keeps it, else
  // the X input focus (0 when none).
  app::WindowId active_window();
  // _NET_ACTIVE_WINDOW request to the window manager, and the X input focus when there is no
  // window manager to ask. Returns at once.
  void activate(app::WindowId window);

 private:
  struct Impl;
  explicit XTestPaster(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quip::linux_handoff
