// The page reader: the picture, GIF or video that a web page names in its Open Graph and
// Twitter card meta tags, with a cleaned title. Pure functions of the page text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/found_media.h"
#include "net/url.h"

namespace quip::collect {

// Decodes &quot; &#39; &lt; &gt; and, last, &amp; (so decoded text is never decoded again).
std::string unescape_html(std::string_view text);

// The decoded content of the first of `names` that any meta tag of the page carries.
std::optional<std::string> meta_content(std::string_view page, const std::vector<std::string_view>& names);

// Every content value of meta tags named `name`, in page order, decoded.
std::vector<std::string> meta_contents_all(std::string_view page, std::string_view name);

// Trimmed, "KLIPY: " and the site suffixes removed, " GIF" tails removed, bare site names
// dropped, at most 80 characters; nothing when empty.
std::optional<std::string> clean_page_title(std::string_view title);

// Nothing, or exactly one FoundMedia resolved against the page address (http or https only).
std::optional<std::vector<FoundMedia>> collect_page(std::string_view page, const net::Url& page_url);

}  // namespace quip::collect
