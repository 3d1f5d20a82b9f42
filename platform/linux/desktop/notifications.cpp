// Notify calls on the session bus.
#include "linux/desktop/notifications.h"

#include <gio/gio.h>

#include "linux/config/app_config.h"

namespace quip::shell {

namespace {

// Sends notifications over one shared session bus connection and can ask whether a service is
// there to show them. The connection is opened on first use and kept for the life of the process;
// a failed first try is kept too, so later calls then find no bus. Sending does not wait for a
// reply, while the presence check waits up to two seconds for one.
GDBusConnection* session_bus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

}  // namespace

void send_notification(const std::string& title, const std::string& body) {
  GDBusConnection* bus = session_bus();
  if (!bus) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(std::string(kIdentifier).c_str()));
  std::string app(kProductName);
  // 0 asks for a new notification instead of replacing one, -1 leaves the display time to the
  // service, and building the tuple uses up both builders.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, std::string(kIdentifier).c_str(),
                                       title.c_str(), body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
}

bool notification_service_present() {
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  // NameHasOwner starts nothing, so a service that the bus would launch on demand counts as absent
  // until it runs.
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", "org.freedesktop.Notifications"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

}  // namespace quip::shell
