// The compiled-in configuration of the application: identity, the two window descriptions, content types by extension, the link schemes, and the
// operations of the shell that the page may call. Nothing here is read from disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quip::shell {

inline constexpr std::string_view kProductName = "Quipstack";
inline constexpr std::string_view kVersion = "0.1.15";
inline constexpr std::string_view kIdentifier = "meme.vintrel.app";
inline constexpr std::string_view kDescription = "Collect, curate, create and share memes.";
inline constexpr std::string_view kCompany = "Vintrel";

// The minisign public key every release must be signed with (the maker's service, net's
// service_base_url, names the newest release in /updates/latest.json): the key file (an
// untrusted comment line and the key in Base64) encoded whole in Base64.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzNERTEzMEVGQjYyMDFBNgpSV1NtQVdMN0RoUGV3MjAxelJ4MzlsMkQvOVg4ZnVyTVJ5c0haZWh4ZHJFSFdRYUJMR056QVNsTwo=";

// The link schemes registered with the desktop, in lower case.
inline constexpr std::string_view kSchemes[] = {"quipstack", "jestfolio"};

struct WindowDesc {
  std::string_view label;
  std::string_view page;  // relative to the loopback origin
  std::string_view title;
  int width = 0, height = 0;
  std::optional<int> min_width, min_height;
  bool centered = false;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// `main` first, then `picker`: the order in which the windows are created.
const std::vector<WindowDesc>& window_descs();
const WindowDesc* window_desc(std::string_view label);

// Content type for a table key by its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view key);

// The application data folder: $XDG_DATA_HOME/<identifier>, by default ~/.local/share/<identifier>.
std::filesystem::path app_data_dir();

// Operations of the shell that the page may call (window, dialog, autostart, notification,
// opener, process, drag, updater, app, the bootstrap push and start-up trace); anything else is
// refused. Each has one handler in the shell's operation table.
bool shell_operation_allowed(std::string_view op);
const std::vector<std::string_view>& shell_operations();

// Addresses that the opener hands to the desktop: mailto:, tel:, http:// and https://.
bool opener_url_allowed(std::string_view url);

}  // namespace quip::shell
