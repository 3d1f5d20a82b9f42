// A small parser for the application's own links ("quipstack://save?url=..."): scheme (lower-
// cased), host, path and query, with form decoding of query values. Kept behind these two
// functions so the project's general URL parser can take over without touching the callers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quip::shell {

struct LinkUrl {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // as written (case kept); none without "//"
  std::string path;                 // as written, percent escapes kept
  std::optional<std::string> query; // without the "?"
};

// Parses an absolute URL; nothing when the text has no valid scheme.
std::optional<LinkUrl> parse_link_url(std::string_view text);

// The form-decoded value of the first query pair whose decoded name equals `key` exactly.
std::optional<std::string> query_value(const LinkUrl& url, std::string_view key);

// Form decoding: "+" is a space, "%" and two hex digits is a byte; invalid UTF-8 becomes U+FFFD.
std::string form_decode(std::string_view text);

}  // namespace quip::shell
