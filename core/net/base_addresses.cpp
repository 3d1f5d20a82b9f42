// Each base address read afresh on every call, so a test may change its override at any time.
#include "net/base_addresses.h"

#include "util/environment.h"

namespace quip::net {

namespace {

// The switch table holds each address's compiled-in default as its value when unset.
std::string base_of(const env::Switch& s) { return env::address(s, s.when_unset); }

}  // namespace

std::string x_api_base() { return base_of(env::kXApiUrl); }
std::string giphy_media_base() { return base_of(env::kGiphyMediaUrl); }
std::string vimeo_player_base() { return base_of(env::kVimeoPlayerUrl); }
std::string service_base_url() { return base_of(env::kServiceUrl); }
std::string ytdlp_release_base() { return base_of(env::kYtDlpReleaseUrl); }

}  // namespace quip::net
