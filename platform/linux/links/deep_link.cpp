// Reading the application's links.
#include "linux/links/deep_link.h"

#include <cctype>

#include "linux/config/app_config.h"
#include "linux/links/link_url.h"

namespace quip::shell {

namespace {

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower() is undefined for negative values other than EOF, hence the casts for bytes above
    // 0x7F.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A save link's page is stored as the memes' source address and later opened from the
// library window, so only web addresses are kept.
bool is_web_address(std::string_view text) {
  auto parsed = parse_link_url(text);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && parsed->host &&
         !parsed->host->empty();
}

}  // namespace

bool is_app_scheme(std::string_view scheme) {
  for (auto s : kSchemes) {
    if (equals_nocase(scheme, s)) return true;
  }
  return false;
}

// The result starts as Ignore and gets another kind only once a form is recognised, so the early
// returns need no further marking.
DeepLink parse_deep_link(std::string_view text) {
  DeepLink link;
  auto url = parse_link_url(text);
  if (!url || !is_app_scheme(url->scheme)) return link;
  if (url->host && *url->host == "save") {
    auto target = query_value(*url, "url");
    // The kind is still Ignore here, so a save link without an address does nothing.
    if (!target) return link;
    link.kind = DeepLink::Kind::Save;
    link.url = *target;
    auto page = query_value(*url, "page");
    // A page that is no web address is dropped alone; the save itself goes on.
    if (page && is_web_address(*page)) link.page = page;
    link.title = query_value(*url, "title");
    return link;
  }
  if (url->host && *url->host == "join") {
    // A path of "/AB12/" gives the code AB12. A path of slashes only still gives Join, with an
    // empty code the caller has to expect.
    std::string_view code = url->path;
    while (!code.empty() && code.front() == '/') code.remove_prefix(1);
    while (!code.empty() && code.back() == '/') code.remove_suffix(1);
    link.kind = DeepLink::Kind::Join;
    link.code = std::string(code);
    return link;
  }
  // Also reached by a link without any host.
  link.kind = DeepLink::Kind::ShowMain;
  return link;
}

bool looks_like_app_link(std::string_view text) {
  size_t sep = text.find("://");
  return sep != std::string_view::npos && is_app_scheme(text.substr(0, sep));
}

std::optional<std::string> first_link_argument(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (looks_like_app_link(a)) return a;
  }
  return std::nullopt;
}

std::optional<std::string> startup_link(const std::vector<std::string>& argv) {
  // Size 2 means the program name and one argument; with further arguments even a valid link is
  // not taken.
  if (argv.size() == 2 && looks_like_app_link(argv[1])) return argv[1];
  return std::nullopt;
}

}  // namespace quip::shell
