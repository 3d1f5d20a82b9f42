// What a link of the application's schemes asks for: save media from the web, join a shared
// binder, or just show the main window. Pure parsing; `handle_deep_link` acts on the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quip::shell {

struct DeepLink {
  enum class Kind { Ignore, Save, Join, ShowMain };
  Kind kind = Kind::Ignore;
  std::string url;                   // Save: the address to collect
  std::optional<std::string> page;   // Save: the page it was found on (http or https only)
  std::optional<std::string> title;  // Save: the page's title
  std::string code;                  // Join: the invitation code
};

// True for "quipstack" and "jestfolio", compared without regard to case.
bool is_app_scheme(std::string_view scheme);

// Reads a link: another scheme or a text that is no URL is Ignore; "save" without `url` is
// Ignore; "join" takes its path without leading and trailing "/"; any other host is ShowMain.
DeepLink parse_deep_link(std::string_view text);

// True when the text begins with one of the schemes and "://" (scheme case ignored).
bool looks_like_app_link(std::string_view text);

// The first argument that looks like an application link (a second start's hand-over).
std::optional<std::string> first_link_argument(const std::vector<std::string>& args);

// The link a process was started with: its only argument, when that is an application link.
std::optional<std::string> startup_link(const std::vector<std::string>& argv);

}  // namespace quip::shell
