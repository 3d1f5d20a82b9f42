// Each base address read afresh on every call, so a test may change its override at any time.
#include "net/base_addresses.h"

#include "net/http_client.h"

namespace quip::net {

std::string x_api_base() { return base_address("QUIPSTACK_X_API_URL", "https://api.fxtwitter.com"); }
std::string giphy_media_base() { return base_address("QUIPSTACK_GIPHY_MEDIA_URL", "https://i.giphy.com"); }
std::string vimeo_player_base() { return base_address("QUIPSTACK_VIMEO_PLAYER_URL", "https://player.vimeo.com"); }
std::string service_base_url() { return base_address("QUIPSTACK_SERVICE_URL", "https://api.quipstack.app"); }
std::string ytdlp_release_base() { return base_address("QUIPSTACK_YTDLP_RELEASE_URL", "https://github.com"); }

}  // namespace quip::net
