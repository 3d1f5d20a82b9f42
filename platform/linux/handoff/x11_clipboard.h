// The CLIPBOARD selection owner: offers a set of targets (text/uri-list, image/png, ...) to
// other programs from a hidden window on its own X connection, served by its own thread, so
// the clipboard stays readable while the GTK main loop is busy. Large values go out with the
// INCR protocol. Setting new content replaces the old; losing the selection to another
// program drops it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/result.h"

namespace quip::linux_handoff {

class X11Clipboard {
 public:
  // Opens its own connection to `display` (nullptr or empty: $DISPLAY).
  static quip::Result<std::unique_ptr<X11Clipboard>> open(const char* display = nullptr);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Takes the CLIPBOARD selection with these targets. "The clipboard is busy — try again."
  // when the server does not give it to us.
  quip::Status set(std::vector<app::ClipboardTarget> targets);
  // Whether we still own the selection.
  bool owns() const;

 private:
  struct Impl;
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quip::linux_handoff
