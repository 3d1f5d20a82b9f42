// Requests to the Zephora service. Every command call builds its own client (no connection is
// reused between calls, no cookie store); `send_on_origin` follows redirects itself so that the
// session cookie never leaves the origin the call is bound to, and hands over the final reply's
// head before any of its body is read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace quip::zephora {

inline constexpr const char* kUserAgent = "QuipStack/0.1 (Zephora import)";
inline constexpr long kTimeLimitMs = 60'000;  // per request, from connecting to the last body byte
inline constexpr int kMaxRedirects = 10;
inline constexpr const char* kUnreachable = "Couldn't reach Zephora: ";
// Error bodies and sign-in replies are small; a larger one is read as unreadable.
inline constexpr uint64_t kReplyBodyLimit = quip::net::kPageBodyLimit;

// A new client for one command call: the user agent above, the 60-second total limit, no
// connect limit of its own, redirects left to send_on_origin. (While tests run, the limit may be
// shortened through QUIPSTACK_TEST_ZEPHORA_LIMIT_MS.)
quip::net::HttpClient zephora_http_client();

// The error text of a reply whose status is outside 200 to 299: the string member `error` of a
// JSON object body, unchanged; otherwise "Zephora said " with the status and its reason phrase.
// `body` is nothing when it could not be read.
std::string zephora_error_text(long status, const std::optional<std::string>& body);

struct Exchange {
  // Nothing when no reply arrived (name lookup, connection, TLS, time limit, redirects);
  // `failure` then holds the client's description.
  std::optional<quip::net::ResponseHead> head;
  // The body, when the caller asked for it and it was read in full.
  std::optional<std::string> body;
  // Why no reply arrived, or why the body asked for could not be read.
  std::string failure;
};

// Decides, on the final reply's head, whether its body is read and up to how many bytes
// (nothing: not read). Runs before any body byte arrives.
using BodyChoice = std::function<std::optional<uint64_t>(const quip::net::ResponseHead&)>;

// What a redirect to another origin does.
enum class OtherOrigins {
  Refuse,               // ends the exchange without a reply (sign-in: the code stays on its origin)
  FollowWithoutCookie,  // followed with no Cookie or Authorization header (pictures on another host)
};

// Sends `request` (its URL on `origin`) and follows up to kMaxRedirects redirects; one to another
// origin is refused or followed as `others` says, and then only to https (plain http only for
// this computer, as for the sign-in address). A 301 or 302 after a POST and every 303 continue as
// a GET without body, as browsers do. The 60-second limit covers the whole exchange.
Exchange send_on_origin(const quip::net::HttpClient& client, std::string_view origin,
                        quip::net::Request request, const BodyChoice& body_choice,
                        OtherOrigins others = OtherOrigins::Refuse);

}  // namespace quip::zephora
