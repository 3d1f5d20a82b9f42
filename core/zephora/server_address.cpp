// Address checking through the one WHATWG URL parser of the core.
#include "zephora/server_address.h"

#include "net/url.h"
#include "util/text.h"

namespace quip::zephora {
namespace {

std::string origin_of(const quip::net::Url& url) {
  std::string out = url.scheme + "://" + url.host.value_or("");
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Hosts that never leave this computer.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The parser writes every IPv4 host in dotted-decimal form, so 127.0.0.0/8 always reads "127.".
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

quip::Result<std::string> check_zephora_server(std::string_view address) {
  std::string trimmed = quip::trim(address);
  auto url = quip::net::parse_url(trimmed);
  if (!url || !is_web_scheme(url->scheme) || !url->host || url->host->empty()) return quip::error(kBadAddress);
  if (url->scheme == "http" && !is_loopback_host(*url->host)) return quip::error(kInsecureAddress);
  return origin_of(*url);
}

std::string url_origin(std::string_view text) {
  auto url = quip::net::parse_url(text);
  if (!url || !is_web_scheme(url->scheme) || !url->host) return {};
  return origin_of(*url);
}

}  // namespace quip::zephora
