#include "collect/sites.h"

#include "net/http_client.h"

namespace quip::collect {

std::string x_api_base() { return net::base_address("QUIPSTACK_X_API_URL", "https://api.fxtwitter.com"); }
std::string giphy_media_base() { return net::base_address("QUIPSTACK_GIPHY_MEDIA_URL", "https://i.giphy.com"); }
std::string vimeo_player_base() {
  return net::base_address("QUIPSTACK_VIMEO_PLAYER_URL", "https://player.vimeo.com");
}
std::string service_base_url() { return net::base_address("QUIPSTACK_SERVICE_URL", "https://api.quipstack.app"); }
std::string ytdlp_release_base() { return net::base_address("QUIPSTACK_YTDLP_RELEASE_URL", "https://github.com"); }

bool host_is_or_under(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace quip::collect
