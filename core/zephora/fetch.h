// The one read path of the Zephora import: a path on the signed-in service fetched with the
// session cookie, its body handed over as bytes (JSON listings and sticker pictures alike).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"
#include "zephora/session.h"

namespace quip::zephora {

inline constexpr const char* kSignInFirst = "Sign in to Zephora first.";
inline constexpr const char* kBadPath = "bad path";
// The whole body is held in memory; a sticker is far below this.
inline constexpr uint64_t kFetchBodyLimit = 512ull * 1024 * 1024;

// GET of the signed-in origin followed directly by `path` (non-empty, beginning with '/', sent
// as given), with one Cookie header; a redirect to another origin is followed without it (https,
// or plain http on this computer only). The sign-in is copied once at the start, so a sign-out
// meanwhile does not change a fetch in flight; no failure changes the sign-in.
quip::Result<std::string> fetch(const ZephoraSession& session, std::string_view path);

// True when `value` can travel as a header value: no control character other than tab, no DEL.
bool usable_header_value(std::string_view value);

}  // namespace quip::zephora
