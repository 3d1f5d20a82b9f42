/*
 * Judges links and media addresses by their text alone, without fetching anything, and supplies
 * the client settings, content type and error wording used around a fetch.
 */
#include "collect/link.h"

#include "util/text.h"

namespace quip::collect {
namespace {

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> ends) {
  for (auto e : ends)
    if (text.ends_with(e)) return true;
  return false;
}

std::string before_query(std::string_view text) {
  size_t cut = text.find_first_of("?#");
  return to_lower(to_valid_utf8(text.substr(0, cut)));
}

}  // namespace

std::optional<net::Url> parse_link(std::string_view text) {
  std::string t = trim(to_valid_utf8(text));
  if (t.empty()) return std::nullopt;
  size_t pos = 0;
  // next_code_point moves pos forward, so white space outside ASCII is caught too.
  while (pos < t.size())
    if (is_whitespace(next_code_point(t, pos))) return std::nullopt;
  auto url = net::parse_url(t);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return url;
}

bool is_gif_url(std::string_view text) { return before_query(text).ends_with(".gif"); }

bool is_direct_media_url(std::string_view text) {
  return ends_with_any(before_query(text),
                       {".gif", ".png", ".jpg", ".jpeg", ".webp", ".mp4", ".webm", ".mov", ".gifv"});
}

net::HttpClient build_page_client() {
  net::ClientOptions o;
  o.user_agent = std::string(kPageUserAgent);
  o.total_timeout_ms = 60'000;
  o.max_redirects = 8;
  return net::HttpClient(o);
}

std::string content_type_of(const net::ResponseHead& head) {
  const std::string* v = head.header("Content-Type");
  if (!v) return "";
  // Read as unsigned, bytes from 128 up compare above 126 instead of turning negative; a tab is
  // let through.
  for (unsigned char c : *v)
    if (c != '\t' && (c < 32 || c > 126)) return "";
  std::string out = *v;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c += 32;
  return out;
}

std::string fetch_error_message(std::string_view client_error) {
  return "Couldn't reach that link: " + std::string(client_error);
}

}  // namespace quip::collect
