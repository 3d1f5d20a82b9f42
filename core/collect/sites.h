// The outside names that link collection compares links against, in one place. These host
// names are fixed; the base addresses that requests are sent to live in `net/base_addresses.h`.
#pragma once

#include <array>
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

// True when `host` is `domain` or ends with "." + domain (a label boundary).
bool host_is_or_under(std::string_view host, std::string_view domain);

}  // namespace quip::collect
