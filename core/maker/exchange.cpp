// One POST to the maker's service through the core's HTTP client, and the readers of its answer.
#include <utility>

#include "maker/exchange_internal.h"
#include "net/base_addresses.h"
#include "util/text.h"

namespace quip::maker::internal {
namespace {

// The deepest nesting of arrays and objects in `text`, counting outside strings only; stops
// counting once `cap` is passed.
size_t nesting_depth(std::string_view text, size_t cap) {
  // Brackets inside strings do not count: in [{"a":"]"}] the depth reaches 2, and the quoted
  // bracket is skipped.
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // One level past the cap is enough for the caller's comparison, so the rest of a long text
      // is not scanned.
      if (deepest > cap) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<ServiceAnswer> post_to_service(ServiceRequest request) {
  net::ClientOptions options;
  options.user_agent = std::string(request.user_agent);
  options.connect_timeout_ms = request.limits.connect_timeout_ms;
  options.total_timeout_ms = request.limits.total_timeout_ms;
  net::HttpClient client(std::move(options));

  net::Request req;
  req.url = net::service_base_url() + std::string(request.path);
  req.method = "POST";
  req.headers = std::move(request.headers);
  req.body = std::move(request.body);

  ServiceAnswer answer;
  bool answered = false;
  bool too_large = false;
  uint64_t limit = 0;
  auto got = client.stream(
      req,
      [&](const net::ResponseHead& head) {
        // Set before any size check, so that an answer refused for its size still counts as an
        // answer and not as an unreachable service.
        answered = true;
        answer.status = head.status;
        // The status must be stored first, because success() reads it to choose the limit.
        limit = answer.success() ? request.success_limit : kErrorAnswerLimit;
        if (head.content_length && *head.content_length > limit) {
          too_large = true;
          return false;
        }
        return true;
      },
      [&](std::string_view chunk) {
        // Covers answers that state no length or a wrong one. A body of exactly limit bytes is
        // accepted.
        if (answer.body.size() + chunk.size() > limit) {
          too_large = true;
          return false;
        }
        answer.body.append(chunk);
        return true;
      });
  if (!answered) return std::nullopt;
  // Tested before got, so that a stop made by the callbacks above is reported as a size problem
  // whatever the client says about it. In both cases the partial body is dropped.
  if (too_large) {
    answer.body.clear();
    answer.body_failure = "the answer was larger than Quipstack takes in";
  } else if (!got.ok()) {
    answer.body.clear();
    answer.body_failure = got.failure.text;
  }
  return answer;
}

std::optional<nlohmann::ordered_json> parse_answer(std::string_view body) {
  // The depth is measured on the text, before any nested value has been built. A JSON null passes
  // as a value, distinct from nullopt.
  if (nesting_depth(body, kMaxJsonDepth) > kMaxJsonDepth) return std::nullopt;
  auto value = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> error_member(const ServiceAnswer& answer) {
  if (answer.body_failure) return std::nullopt;
  auto value = parse_answer(answer.body);
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find("error");
  if (it == value->end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  // A blank message would leave the user with an empty notice: the caller's sentence is shown.
  if (quip::trim(text).empty()) return std::nullopt;
  return text;
}

}  // namespace quip::maker::internal
