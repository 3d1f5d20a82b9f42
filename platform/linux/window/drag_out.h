// Dragging files out of the application onto other programs (the desktop's drag and drop,
// XDND through GTK): the files are offered as a text/uri-list with the copy action, a small
// picture follows the pointer, and the drag runs from a hidden widget of its own so that the
// web view's own drag handling never sees it. Main thread only.
#pragma once

#include <filesystem>
#include <vector>

#include "util/result.h"

namespace quip::shell {

struct DragOut {
  std::vector<std::filesystem::path> files;  // absolute, existing regular files
  std::filesystem::path icon;                // a picture to show under the pointer; may be empty
};

// Starts the drag while the first mouse button is held; answers false (and starts nothing) when
// it is no longer held, since the user let go before the drag could begin. A file that is not
// an existing regular file is refused with a message.
quip::Result<bool> start_drag_out(const DragOut& drag);

}  // namespace quip::shell
