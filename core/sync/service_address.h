// The sync service's address that the front end uses when the setting `syncUrl` is unset:
// QUIPSTACK_SYNC_URL when set, else the maker's service. The core never talks to the service;
// the shell only hands this address to the page at boot. Header-only, so the shell needs no
// link to the sync module for it.
#pragma once

#include <string>

#include "util/environment.h"

namespace quip::sync {

inline constexpr const char* kDefaultSyncUrl = "https://sync.quipstack.app";

// Without trailing "/".
inline std::string sync_service_url() {
  return env::address(env::kSyncUrl, kDefaultSyncUrl);
}

}  // namespace quip::sync
