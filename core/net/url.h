// URLs as the WHATWG URL Standard parses and serialises them: special schemes, hosts through
// ICU's UTS-46 processing, IPv4 shorthand and IPv6 forms, percent-encoding sets, dot segments,
// resolution against a base, and application/x-www-form-urlencoded pairs. One parser for link
// collection, deep links and every other caller that reads addresses given from outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quip::net {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host: domain, dotted IPv4 or "[v6]"; may be ""
  std::optional<uint16_t> port;     // none when absent or the scheme's default
  bool opaque_path = false;         // "mailto:x"-style path that is one opaque string
  std::vector<std::string> path;    // segments, percent-encoded (when !opaque_path)
  std::string opaque;               // the opaque path (when opaque_path)
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  bool special() const;
  // The whole serialisation ("href").
  std::string href() const;
  // "pathname": "/a/b", or the opaque path.
  std::string pathname() const;
  // The host alone (no port), "" when there is none.
  std::string host_text() const;
  // "host:port" when a port is set, else the host.
  std::string authority() const;
};

// Parses `input` as a URL, relative to `base` when one is given. Nothing on failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme, or nothing.
std::optional<uint16_t> default_port(std::string_view scheme);

// Percent-decoding of bytes ("%41" -> "A"; a '%' not followed by two hex digits stays).
std::string percent_decode(std::string_view text);

// Name and value pairs of form-encoded data ('+' is a space, percent escapes decoded, invalid
// UTF-8 replaced by U+FFFD), in order, empty sequences between '&' skipped.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view text);

// Host parsing alone (for tests and for callers that check a host name): the serialised host,
// or nothing when it is invalid.
std::optional<std::string> parse_host(std::string_view input, bool special = true);

}  // namespace quip::net
