// Which addresses may hold a Zephora sign-in: the address the user gives (with white space, a
// path, a default port and so on) becomes the origin that every request and the session cookie
// are bound to.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::zephora {

inline constexpr const char* kBadAddress = "That Zephora address doesn't look right.";
inline constexpr const char* kInsecureAddress =
    "That Zephora address isn't secure: use https (plain http works only for this computer).";

// The origin of `address` ("https://host" or "http://127.0.0.1:8080": scheme, host and a port
// other than the scheme's default; no path and no trailing '/'), or kBadAddress for text that is
// not an absolute http or https URL. Plain http is taken only for this computer (localhost,
// 127.0.0.0/8, [::1]); elsewhere it would carry the session cookie in the clear, so it gives
// kInsecureAddress.
quip::Result<std::string> check_zephora_server(std::string_view address);

// The origin of an absolute URL as above, without the http rule; nothing when it has none
// (used to keep redirects on the signed-in origin).
std::string url_origin(std::string_view url);

}  // namespace quip::zephora
