// Reveal through D-Bus with gio.
#include "linux/handoff/reveal.h"

#include <gio/gio.h>

#include "util/files.h"

namespace quip::linux_handoff {

// Asks the file manager on the session bus to select the file, and opens the parent folder with
// the default handler if there is no bus or no reply. Errors of the first way are dropped; only a
// missing file or a failed launch is reported to the caller. The bus call blocks for up to five
// seconds.
quip::Status reveal_in_file_manager(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return quip::error(quip::os_error_text(ENOENT));
  GFile* g = g_file_new_for_path(file.c_str());
  char* uri = g_file_get_uri(g);
  g_object_unref(g);
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  bool shown = false;
  if (bus) {
    const char* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  // GLib needs err to be null again when the launch below receives it.
  if (err) g_clear_error(&err);
  g_free(uri);
  if (shown) return quip::ok_status();
  GFile* folder = g_file_new_for_path(file.parent_path().c_str());
  char* folder_uri = g_file_get_uri(folder);
  g_object_unref(folder);
  bool opened = g_app_info_launch_default_for_uri(folder_uri, nullptr, &err);
  g_free(folder_uri);
  if (!opened) {
    std::string why = err ? err->message : "Couldn't open the folder.";
    g_clear_error(&err);
    return quip::error(why);
  }
  return quip::ok_status();
}

}  // namespace quip::linux_handoff
