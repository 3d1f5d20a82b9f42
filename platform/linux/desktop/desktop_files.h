// Files the desktop reads about the application: the desktop entry that registers the link
// schemes (x-scheme-handler/quipstack and x-scheme-handler/jestfolio) for the current user,
// and the XDG autostart entry that starts it at log-in with "--background".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::shell {

// A path or argument quoted for a desktop entry's Exec key.
std::string desktop_exec_quote(std::string_view arg);

// The text of the application's desktop entry for `exe` (Exec with %u for links).
std::string desktop_entry_text(const std::string& exe);

// Writes ~/.local/share/applications/<identifier>.desktop and the icon, and makes the entry the
// default handler of both schemes.
Status register_link_schemes(const std::string& exe);

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop
std::filesystem::path autostart_entry_path();
Status autostart_enable(const std::string& exe);
Status autostart_disable();
bool autostart_is_enabled();

// This executable's absolute path.
std::string current_executable();

}  // namespace quip::shell
