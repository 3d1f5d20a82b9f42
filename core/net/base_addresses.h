// The outside services' base addresses (scheme and host) that requests are sent to, in one place
// for every module that talks to them. Each has an environment override (QUIPSTACK_..., with its
// default, in util/environment.h) so that tests and self-hosted set-ups can point it at a stand-in.
#pragma once

#include <string>

namespace quip::net {

std::string x_api_base();          // QUIPSTACK_X_API_URL, default https://api.fxtwitter.com
std::string giphy_media_base();    // QUIPSTACK_GIPHY_MEDIA_URL, default https://i.giphy.com
std::string vimeo_player_base();   // QUIPSTACK_VIMEO_PLAYER_URL, default https://player.vimeo.com
std::string service_base_url();    // QUIPSTACK_SERVICE_URL, default https://api.quipstack.app
std::string ytdlp_release_base();  // QUIPSTACK_YTDLP_RELEASE_URL, default https://github.com

}  // namespace quip::net
