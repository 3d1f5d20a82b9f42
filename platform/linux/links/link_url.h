// The parts of an application link ("quipstack://save?url=...") that the shell reads: scheme
// (lower-cased), host, path and query, with form decoding of query values.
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

}  // namespace quip::shell
