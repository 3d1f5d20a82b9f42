// The sync service's address that the front end uses when the setting `syncUrl` is unset:
// QUIPSTACK_SYNC_URL when set, else the maker's service. The core never talks to the service;
// the shell only hands this address to the page at boot. Header-only, so the shell needs no
// link to the sync module for it.
#pragma once

#include <cstdlib>
#include <string>

namespace quip::sync {

inline constexpr const char* kDefaultSyncUrl = "https://sync.quipstack.app";

// Without trailing "/".
inline std::string sync_service_url() {
  const char* v = std::getenv("QUIPSTACK_SYNC_URL");
  std::string out = (v != nullptr && *v != '\0') ? std::string(v) : std::string(kDefaultSyncUrl);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace quip::sync
