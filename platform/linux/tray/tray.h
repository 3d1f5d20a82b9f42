// The notification-area icon and its menu: a StatusNotifierItem with a com.canonical.dbusmenu
// menu on the session bus, registered with the StatusNotifierWatcher whenever one is on the bus
// (and again when a new one appears); while none is, a GTK status icon stands in. A left click
// (Activate) calls `on_activate`; a menu item calls `on_menu` with its id. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace quip::shell {

struct TrayMenuItem {
  std::string id;     // empty for a separator
  std::string label;
};

// The menu, in order: open, drop, save, separator, quit.
const std::vector<TrayMenuItem>& tray_menu_items();

class Tray {
 public:
  using MenuHandler = std::function<void(const std::string& id)>;
  using ActivateHandler = std::function<void()>;

  static quip::Result<std::unique_ptr<Tray>> build(std::string tooltip, MenuHandler on_menu,
                                                   ActivateHandler on_activate);
  ~Tray();

  // The bus name of the item ("org.kde.StatusNotifierItem-<pid>-1"), empty when not on a bus.
  std::string bus_name() const;
  bool registered_with_watcher() const;
  bool using_fallback_icon() const;

  struct Impl;

 private:
  Tray() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quip::shell
