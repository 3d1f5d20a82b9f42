// Desktop entry, scheme registration and autostart entry.
#include "linux/desktop/desktop_files.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

#include "linux/config/app_config.h"
#include "linux/desktop/app_icon.h"
#include "util/files.h"

namespace quip::shell {

namespace {

// Builds the desktop entry and the autostart entry as text and puts them, with the icon, under the
// user's XDG folders. Both entries quote the executable through desktop_exec_quote and reach the
// disk through write_text. register_link_schemes needs its entry on disk first, because GIO loads
// it from that path before making it the default handler. Autostart has no state besides its file:
// enabling writes it, disabling removes it, and the query looks for it.
std::filesystem::path xdg_dir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A relative value is ignored, as the XDG rules ask; with HOME=/home/u the data folder then
  // becomes /home/u/.local/share.
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallback;
}

std::string entry_name() { return std::string(kIdentifier) + ".desktop"; }

Status write_text(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return error("Couldn't create " + path.parent_path().string() + ": " + ec.message());
  return write_file_atomic(path, text);
}

}  // namespace

// Wraps the argument in double quotes unless it has plain characters only; an empty one becomes a
// bare pair of quotes.
std::string desktop_exec_quote(std::string_view arg) {
  bool plain = !arg.empty();
  for (char c : arg) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_' || c == '+' ||
          c == ',' || c == ':' || c == '=' || c == '@')) {
      plain = false;
    }
  }
  std::string out;
  if (plain) return std::string(arg);
  out += '"';
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A lone percent sign would start a field code such as %u.
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  // The desktop entry format escapes backslashes once more inside string values.
  std::string escaped;
  // After both passes a dollar sign has two backslashes before it, and a single backslash has
  // become four.
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string desktop_entry_text(const std::string& exe) {
  std::string t;
  t += "[Desktop Entry]\nType=Application\nVersion=1.5\n";
  t += "Name=" + std::string(kProductName) + "\n";
  t += "Comment=" + std::string(kDescription) + "\n";
  t += "Exec=" + desktop_exec_quote(exe) + " %u\n";
  t += "Icon=" + std::string(kIdentifier) + "\n";
  t += "Terminal=false\nCategories=Graphics;Utility;\n";
  // The schemes stand here literally, while register_link_schemes walks kSchemes, so a change to
  // one list needs the same change in the other.
  t += "MimeType=x-scheme-handler/quipstack;x-scheme-handler/jestfolio;\n";
  t += "StartupWMClass=" + std::string(kProductName) + "\n";
  return t;
}

Status register_link_schemes(const std::string& exe) {
  auto apps = xdg_dir("XDG_DATA_HOME", ".local/share") / "applications";
  auto path = apps / entry_name();
  QUIP_CHECK(write_text(path, desktop_entry_text(exe)));
  // The file name without .svg equals the Icon key of the entry, which is how the icon theme finds
  // it.
  auto icon = xdg_dir("XDG_DATA_HOME", ".local/share") / "icons" / "hicolor" / "scalable" / "apps" /
              (std::string(kIdentifier) + ".svg");
  (void)write_text(icon, std::string(app_icon_svg()));
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return error("The desktop entry could not be read back.");
  GError* err = nullptr;
  for (auto scheme : kSchemes) {
    std::string type = "x-scheme-handler/" + std::string(scheme);
    // The first failure ends the loop; schemes set before it stay registered.
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &err)) {
      std::string msg = err ? err->message : "unknown error";
      g_clear_error(&err);
      g_object_unref(info);
      return error("Couldn't register the " + std::string(scheme) + " links: " + msg);
    }
  }
  g_object_unref(info);
  return ok_status();
}

std::filesystem::path autostart_entry_path() {
  return xdg_dir("XDG_CONFIG_HOME", ".config") / "autostart" / entry_name();
}

Status autostart_enable(const std::string& exe) {
  std::string t;
  t += "[Desktop Entry]\nType=Application\n";
  t += "Name=" + std::string(kProductName) + "\n";
  t += "Comment=" + std::string(kDescription) + "\n";
  t += "Exec=" + desktop_exec_quote(exe) + " --background\n";
  t += "Icon=" + std::string(kIdentifier) + "\n";
  t += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return write_text(autostart_entry_path(), t);
}

Status autostart_disable() {
  std::error_code ec;
  // A missing file sets no error, so disabling twice succeeds.
  std::filesystem::remove(autostart_entry_path(), ec);
  if (ec) return error("Couldn't remove the log-in entry: " + ec.message());
  return ok_status();
}

bool autostart_is_enabled() {
  std::error_code ec;
  return std::filesystem::is_regular_file(autostart_entry_path(), ec);
}

std::string current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the bare name is used, which an Exec line looks up in PATH.
  return ec ? std::string("quipstack") : p.string();
}

}  // namespace quip::shell
