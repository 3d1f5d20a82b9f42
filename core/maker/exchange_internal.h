// Internal to the maker's services: one POST to the service and its answer, with "no answer"
// kept apart from "an answer whose body could not be read", since the two read differently to
// the user; and the reading of JSON answers and of their "error" member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

#include "maker/service.h"
#include "net/http_client.h"

namespace quip::maker::internal {

// Bodies read whole: a naming answer or an error object is small; a cut-out is a picture.
inline constexpr uint64_t kJsonAnswerLimit = 8ull * 1024 * 1024;
inline constexpr uint64_t kErrorAnswerLimit = 1ull * 1024 * 1024;
inline constexpr uint64_t kCutAnswerLimit = 128ull * 1024 * 1024;
// Deeper JSON is refused: writing and copying a value recurse once per level.
inline constexpr size_t kMaxJsonDepth = 256;

struct ServiceRequest {
  std::string_view path;  // after the service's base address
  std::string_view user_agent;
  net::HeaderList headers;
  std::string body;
  uint64_t success_limit = kJsonAnswerLimit;  // for a 2xx answer's body
  CallLimits limits;
};

struct ServiceAnswer {
  long status = 0;
  std::string body;
  std::optional<std::string> body_failure;  // set when the body could not be read whole
  bool success() const { return status >= 200 && status <= 299; }
};

// Sends the request; nothing when it could not be sent or no answer arrived (no connection,
// TLS failure, time-out before the answer's head).
std::optional<ServiceAnswer> post_to_service(ServiceRequest request);

// The body as one JSON value; nothing when it is not JSON or nests deeper than kMaxJsonDepth.
std::optional<nlohmann::ordered_json> parse_answer(std::string_view body);

// The user's message of a failed answer: the "error" member when the body is a JSON object
// whose "error" is a non-blank string, else nothing.
std::optional<std::string> error_member(const ServiceAnswer& answer);

}  // namespace quip::maker::internal
