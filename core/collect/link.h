// The small shared pieces of link collection: whether a text is a web link, whether an address
// names a media file or a GIF, the page client, a response's content type and the wording of a
// failed fetch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/url.h"

namespace quip::collect {

inline constexpr std::string_view kPageUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 "
    "Safari/537.36 QuipStack/0.1";

// A trimmed text without inner white space that parses as an absolute http or https URL.
std::optional<net::Url> parse_link(std::string_view text);

// Tests on the text before the first '?' or '#', lower-cased.
bool is_direct_media_url(std::string_view text);
bool is_gif_url(std::string_view text);

// Browser-like user agent, 60 s total time-out, at most 8 redirects.
net::HttpClient build_page_client();

// The Content-Type value lower-cased; empty when absent or not visible ASCII.
std::string content_type_of(const net::ResponseHead& head);

// "Couldn't reach that link: " and the client's description.
std::string fetch_error_message(std::string_view client_error);

}  // namespace quip::collect
