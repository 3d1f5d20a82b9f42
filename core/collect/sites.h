// The outside names that link collection compares against or builds on, in one place. Base
// addresses that requests are sent to have an environment override (QUIPSTACK_...); host names
// that links are compared with are fixed.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quip::collect {

// Hosts compared with a link's host (lower case, without "www.").
inline constexpr std::array<std::string_view, 6> kXHosts = {
    "twitter.com", "x.com", "mobile.twitter.com", "fxtwitter.com", "vxtwitter.com", "fixupx.com"};
inline constexpr std::string_view kXMediaHost = "pbs.twimg.com";
inline constexpr std::string_view kImgurImageHost = "i.imgur.com";
inline constexpr std::string_view kGiphyDomain = "giphy.com";
inline constexpr std::string_view kKlipyDomain = "klipy.com";
inline constexpr std::string_view kKlipySecondDomain = "klipy.co";
inline constexpr std::string_view kRedditDomain = "reddit.com";
inline constexpr std::string_view kRedditShortDomain = "redd.it";
inline constexpr std::string_view kRedditImageHost = "i.redd.it";
inline constexpr std::string_view kRedditWebHost = "www.reddit.com";
inline constexpr std::string_view kVimeoDomain = "vimeo.com";

inline constexpr std::string_view kKlipyUserAgent =
    "Mozilla/5.0 (compatible; Discordbot/2.0; +https://discordapp.com)";

// Base addresses (scheme and host), each with its override.
std::string x_api_base();          // QUIPSTACK_X_API_URL, default https://api.fxtwitter.com
std::string giphy_media_base();    // QUIPSTACK_GIPHY_MEDIA_URL, default https://i.giphy.com
std::string vimeo_player_base();   // QUIPSTACK_VIMEO_PLAYER_URL, default https://player.vimeo.com
std::string service_base_url();    // QUIPSTACK_SERVICE_URL, default https://api.quipstack.app
std::string ytdlp_release_base();  // QUIPSTACK_YTDLP_RELEASE_URL, default https://github.com

// True when `host` is `domain` or ends with "." + domain (a label boundary).
bool host_is_or_under(std::string_view host, std::string_view domain);

}  // namespace quip::collect
