// Reading the X11 CLIPBOARD selection for the clipboard ingest: asks the owner for its TARGETS,
// then for the first wanted target it offers, with the INCR protocol for large values. Uses a
// connection and a hidden window of its own for each read, so it may run on any thread and
// never waits on the GTK main loop (which may be the owner itself). LinuxPlatform's
// read_clipboard calls it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quip::linux_clipboard {

struct SelectionValue {
  std::string target;
  std::string bytes;
};

inline constexpr const char* kClipboardBusy = "The clipboard is busy \u2014 try again.";

// The first of `targets` that the CLIPBOARD owner offers with a non-empty value; nothing when
// there is no owner (or no display) or none is offered; kClipboardBusy when the owner does not
// answer within `timeout_ms` for a conversion.
quip::Result<std::optional<SelectionValue>> read_clipboard_selection(const std::vector<std::string>& targets,
                                                                     int timeout_ms = 2000);

}  // namespace quip::linux_clipboard
