// Reddit posts and share links, read through the post's public JSON form with Reddit's own
// user agent; the media addresses picked in a fixed order of preference, with the post's title.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "collect/found_media.h"
#include "net/url.h"
#include "util/result.h"

#include "util/json.h"

namespace quip::collect {

inline constexpr std::string_view kRedditUserAgent = "desktop:meme.vintrel.app:v0.1 (by /u/quipstack)";

inline constexpr const char* kRedditRefusal =
    "Reddit doesn't let apps read posts any more. On the post, use the Save to Quipstack bookmark, or "
    "right-click the picture \u2192 Copy image and paste it here.";
inline constexpr const char* kRedditNoMedia = "That Reddit post doesn't have a picture or video.";

using RuleOutcome = std::optional<quip::Result<std::vector<FoundMedia>>>;  // nothing: not handled

// `host` is the link's host lower-cased without leading "www.".
RuleOutcome collect_reddit_link(const net::Url& link, std::string_view host);
quip::Result<std::vector<FoundMedia>> collect_reddit_post(const net::Url& post);

// The post's JSON address: no query or fragment, trailing '/' removed, ".json" appended, on
// Reddit's main web host.
net::Url reddit_json_url(const net::Url& post);

// Picks the media of a post listing (the parsed JSON), or the no-media message.
quip::Result<std::vector<FoundMedia>> reddit_media_from_listing(const nlohmann::json& listing);


}  // namespace quip::collect
