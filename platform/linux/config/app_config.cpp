// Values of the compiled-in configuration.
#include "linux/config/app_config.h"

#include <cstdlib>
#include <cctype>

namespace quip::shell {

namespace {

// Only `s` is lowered, so `prefix` must be given in lower case or it never matches.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// Built on the first call and kept for the rest of the run, so references and pointers into it
// stay valid. The descriptions hold views, which is fine for literals but would dangle for
// temporary strings.
const std::vector<WindowDesc>& window_descs() {
  static const std::vector<WindowDesc> descs = [] {
    WindowDesc main;
    main.label = "main";
    main.page = "/index.html";
    main.title = "Quipstack";
    main.width = 1240;
    main.height = 820;
    main.min_width = 760;
    main.min_height = 520;
    WindowDesc picker;
    // The picker starts hidden, without a frame and at a fixed size; it has no minimum size
    // because it cannot be resized.
    picker.label = "picker";
    picker.page = "/index.html?window=picker";
    picker.title = "Quipstack \u2014 Drop a meme";
    picker.width = 680;
    picker.height = 520;
    picker.centered = true;
    picker.resizable = false;
    picker.decorated = false;
    picker.visible = false;
    picker.always_on_top = true;
    picker.skip_taskbar = true;
    return std::vector<WindowDesc>{main, picker};
  }();
  return descs;
}

// The label must match exactly, case included; an unknown one gives null, which callers have to
// check.
const WindowDesc* window_desc(std::string_view label) {
  for (const auto& d : window_descs()) {
    if (d.label == label) return &d;
  }
  return nullptr;
}

// The last dot must come after the last slash: "/v1.2/readme" has no extension, while
// "/a/LOGO.PNG" is lowered to "png" and gives image/png. The returned view points at a literal and
// outlives `key`.
std::string_view content_type_for(std::string_view key) {
  size_t dot = key.rfind('.');
  size_t slash = key.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext;
  for (char c : key.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Type {
    const char* ext;
    const char* type;
  };
  // Extensions here must be in lower case, since the key's is lowered before the comparison.
  static const Type types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain; charset=utf-8"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"onnx", "application/octet-stream"},
  };
  for (const auto& t : types) {
    if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

// XDG_DATA_HOME counts only as an absolute path; unset, empty or relative values fall back to
// HOME, and to /tmp when that is unset or empty too. The folder is only named here, not created.
std::filesystem::path app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  return base / std::string(kIdentifier);
}

// This list is what shell_operation_allowed checks against, so an operation missing from it is
// refused even if it has a handler.
const std::vector<std::string_view>& shell_operations() {
  static const std::vector<std::string_view> ops = {
      "bootstrap",        "startup.trace",        "app.version",
      "window.hide",      "window.set_focus",     "autostart.enable",
      "autostart.disable", "autostart.is_enabled", "notification.notify",
      "opener.open_url",  "process.restart",      "dialog.open",
      "dialog.save",      "drag.start_drag",      "updater.check",
      "updater.download_and_install",
  };
  return ops;
}

// Names are compared whole and with case: "window.hide" passes, "window" and "Window.hide" do not.
bool shell_operation_allowed(std::string_view op) {
  for (auto o : shell_operations()) {
    if (o == op) return true;
  }
  return false;
}

bool opener_url_allowed(std::string_view url) {
  return starts_with_nocase(url, "mailto:") || starts_with_nocase(url, "tel:") ||
         starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
}

}  // namespace quip::shell
