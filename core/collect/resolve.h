// Resolving a link to the media behind it, by site rules in a fixed order (Reddit, X through
// its embed proxy, Imgur's .gifv pages, Giphy pages, then any page: the media itself or a page
// whose meta tags name it), and downloading one found address.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/found_media.h"
#include "collect/reddit.h"
#include "net/url.h"
#include "util/result.h"

namespace quip::collect {

inline constexpr size_t kMaxMediaPerLink = 10;
inline constexpr uint64_t kMediaSizeLimit = 209'715'200;  // 200 MiB; exactly this size is accepted

inline constexpr const char* kNotALink = "That doesn't look like a link.";
inline constexpr const char* kXNoMedia = "That post doesn't have a picture or video.";
inline constexpr const char* kSiteRefused =
    "That site wouldn't let Quipstack in. Right-click the GIF, copy it, and paste that instead.";
inline constexpr const char* kPageWithoutMedia = "Couldn't find a picture or video on that page.";
inline constexpr const char* kTooLarge = "That file is over 200 MB.";
inline constexpr const char* kNothingToSave = "Nothing to save there.";

// The link's host lower-cased, every leading "www." removed.
std::string normalised_host(const net::Url& link);

quip::Result<std::vector<FoundMedia>> resolve_media_links(std::string_view link_text);

// Nothing when the link's path names no X post.
RuleOutcome fetch_x_post(const net::Url& link);

// Reads an X embed-proxy answer (its JSON) into found media, or the X-without-media message.
quip::Result<std::vector<FoundMedia>> x_media_from_answer(const nlohmann::json& answer);

// "a-b-c" -> "a b"; "abc" -> ""; nothing -> nothing.
std::optional<std::string> split_dash_parts(const std::optional<std::string>& text);

struct DownloadedMedia {
  std::filesystem::path file;  // a temporary file in the given folder; the caller removes it
  std::string final_url;
  uint64_t bytes = 0;
};

// Streams one media address into a temporary file in `folder` (one buffer in memory), refused
// past kMediaSizeLimit.
quip::Result<DownloadedMedia> download_media(std::string_view url, const std::filesystem::path& folder);

}  // namespace quip::collect
