// Drops onto a window's web view, taken at the GTK level. WebKitGTK hands the page no files for a
// drop from another program (a file manager's drop reaches it as an empty text/uri-list), so the
// shell asks the drag source for the data itself and hands what it got to the page, which saves
// it into the binder under the drop point as it does for its own drops. The application's own
// drag-out, dropped back onto the window, is reported as such (its files are already in the
// library). A drag that starts in the page itself stays the engine's. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

typedef struct _GtkWidget GtkWidget;

namespace quip::shell {

struct DesktopDrop {
  int x = 0, y = 0;                // the drop point in the web view, in CSS pixels at zoom 1
  bool own = false;                // this application's drag-out came back
  std::vector<std::string> paths;  // local files named by the drop
  std::string uri_list;            // the other lines of a text/uri-list (links)
  std::string text;                // a plain-text drop
  std::string html;                // an HTML drop
  std::string image_type;          // a picture dropped as data: its type ("image/png") ...
  std::string image;               // ... and its bytes
};

// Takes drops on `view` from now on; `on_drop` runs on the main thread for each.
void take_desktop_drops(GtkWidget* view, std::function<void(DesktopDrop)> on_drop);

// Splits a text/uri-list: local file:// addresses become paths, comment lines are left out,
// every other address is kept (in order) as a line of the answer's uri_list.
DesktopDrop split_uri_list(std::string_view list);

// The page's form of a drop (the payload of its event): x, y, own, paths, uriList, text, html,
// and image {type, base64}; empty parts are left out.
nlohmann::json desktop_drop_json(const DesktopDrop& drop);

}  // namespace quip::shell
