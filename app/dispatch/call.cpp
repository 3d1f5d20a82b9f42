// Calls and their headers.
#include "dispatch/call.h"

#include <strings.h>

namespace quip::app {

Headers::Headers(std::initializer_list<std::pair<std::string, std::string>> items) {
  // Copies each pair, since the elements of an initializer_list are const and cannot be moved
  // from.
  for (const auto& [n, v] : items) add(n, v);
}

void Headers::add(std::string name, std::string value) {
  items_.emplace_back(std::move(name), std::move(value));
}

const std::string* Headers::find(std::string_view name) const {
  for (const auto& [n, v] : items_) {
    // The sizes must match first, or "x-sha" would also find "x-sha256". The explicit length keeps
    // strncasecmp from needing a terminating zero.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return &v;
  }
  // A found pointer leads into items_, so a later add() may invalidate it.
  return nullptr;
}

CommandCall CommandCall::with_args(std::string name, json args, std::string window) {
  CommandCall c;
  c.name = std::move(name);
  c.window = std::move(window);
  c.raw = false;
  c.args = std::move(args);
  return c;
}

CommandCall CommandCall::with_bytes(std::string name, std::string bytes, Headers headers,
                                    std::string window) {
  CommandCall c;
  c.name = std::move(name);
  c.window = std::move(window);
  c.raw = true;
  c.bytes = std::move(bytes);
  c.headers = std::move(headers);
  return c;
}

}  // namespace quip::app
