// The maker's naming and cut-out services: what a call to either sends and how its answer
// becomes a reply or one sentence for the user. The core only relays: the picture goes out
// byte for byte and the service's answer comes back unchanged (the naming answer as JSON, the
// cut-out as bytes); each call builds its own HTTP client and is never repeated.
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"

#include "util/result.h"

namespace quip::maker {

inline constexpr std::string_view kDescribePath = "/api/describe";
inline constexpr std::string_view kCutPath = "/api/cut";
inline constexpr std::string_view kNamesUserAgent = "QuipStack/0.1 (names)";
inline constexpr std::string_view kStickerUserAgent = "QuipStack/0.1 (sticker maker)";

inline constexpr std::string_view kNameUnreachable = "Couldn't reach Quipstack to name it. Check your connection.";
inline constexpr std::string_view kNameFailed = "Couldn't come up with a name for that one.";
inline constexpr std::string_view kCutUnreachable =
    "Couldn't reach the cutter. Check your connection, or draw around it by hand.";
inline constexpr std::string_view kCutFailed = "Couldn't cut that one out. Draw around it instead.";

// The time limits of one call. The defaults are the application's; tests shorten them.
struct CallLimits {
  long connect_timeout_ms = 15'000;
  long total_timeout_ms = 60'000;  // the whole exchange, answer included
};

// Asks the naming service to name and tag `picture`; `tags` is the front end's comma-separated
// tag text (empty when it sent none). The service's JSON value on a 2xx status, even one that
// holds an "error" member; otherwise the service's own "error" string or kNameFailed.
quip::Result<nlohmann::ordered_json> describe_image(std::string picture, std::string_view tags,
                                                    const CallLimits& limits = {});

// Asks the cut-out service to cut the subject out of the PNG picture `png`: the answer's bytes,
// unchecked, on a 2xx status; otherwise the service's own "error" string or kCutFailed.
quip::Result<std::string> sticker_cut(std::string png, const CallLimits& limits = {});

// The tag text as the "x-tags" header carries it: split at every ',', each piece trimmed of
// Unicode white space and form-encoded (letters, digits and "*-._" kept, space as '+', every
// other byte as %XX), the pieces joined by ','. Empty pieces stay, so "" gives "".
std::string encode_tag_list(std::string_view tags);

}  // namespace quip::maker
