// The application's link forms, read with the project's URL parser.
#include "linux/links/link_url.h"

#include "net/url.h"

namespace quip::shell {

// Host and query stay optional, so callers can tell an absent part from an empty one.
std::optional<LinkUrl> parse_link_url(std::string_view text) {
  auto parsed = net::parse_url(text);
  if (!parsed) return std::nullopt;
  LinkUrl url;
  url.scheme = parsed->scheme;
  url.host = parsed->host;
  url.path = parsed->pathname();
  url.query = parsed->query;
  return url;
}

// The first pair with exactly this name wins: for "url=a&url=b" the answer is a. A missing query
// and a missing key both give nullopt.
std::optional<std::string> query_value(const LinkUrl& url, std::string_view key) {
  if (!url.query) return std::nullopt;
  for (auto& [name, value] : net::parse_form_pairs(*url.query)) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace quip::shell
