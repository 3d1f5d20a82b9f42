// The embedded front end: lookup by exact key with decompression, the list of keys, and the
// mapping from a page request path to its key ("/" and "index.html?window=picker" are both
// served from "/index.html").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quip::shell {

struct AssetFile {
  std::string bytes;
  std::string content_type;
};

// The decompressed bytes of the entry with exactly this key, or nothing.
std::optional<std::string> asset_get(std::string_view key);

// Every key of the table, in sorted order.
std::vector<std::string> asset_keys();

// The table key for a request path: the query and fragment are dropped and "/" (or an empty
// path) becomes "/index.html". Percent escapes are not decoded: keys are matched exactly.
std::string asset_key_for_request(std::string_view request_path);

// What the loopback server serves for a page request path: the entry and its content type.
std::optional<AssetFile> asset_lookup(std::string_view request_path);

}  // namespace quip::shell
