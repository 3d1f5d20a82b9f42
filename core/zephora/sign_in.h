// Signing in to the Zephora service and out again. The service's address comes with every
// sign-in call; the requests go to its origin under /api/auth/request and /api/auth/verify.
// None of these touches the library. Failures are the user's sentences: "That Zephora address
// doesn't look right.", "Couldn't reach Zephora: " and the cause, the service's own error, and
// "Zephora didn't start a session.".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "util/result.h"
#include "zephora/session.h"

namespace quip::zephora {

inline constexpr const char* kNoSession = "Zephora didn't start a session.";
inline constexpr std::string_view kCookiePrefix = "zephora_session=";

// Asks the service to e-mail a sign-in code to `email` (sent as given).
quip::Status request_code(std::string_view server, std::string_view email);

// Trades the code for a session and keeps it in `session`. The answer is the service's reply
// body as compact JSON text (members in sorted order), or "null" when it is not JSON.
quip::Result<std::string> verify(ZephoraSession& session, std::string_view server, std::string_view email,
                                 std::string_view code);

// Keeps a session whose cookie value the user brings ("zephora_session=" and the value trimmed);
// nothing is sent to the service.
quip::Status adopt(ZephoraSession& session, std::string_view server, std::string_view cookie);

// Signs out (no request goes to the service).
void forget(ZephoraSession& session);

// The session cookie among a reply's set-cookie values, in the order received: the name and
// value of the first value made only of visible ASCII and tabs that begins with
// "zephora_session=", up to its first ';'. Nothing when none qualifies.
std::optional<std::string> pick_session_cookie(const quip::net::HeaderList& headers);

}  // namespace quip::zephora
