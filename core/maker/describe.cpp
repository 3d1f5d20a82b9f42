// describe_image: the naming request and the reading of its answer.
#include "maker/exchange_internal.h"
#include "maker/service.h"

namespace quip::maker {

// Sends the picture and its encoded tags to the naming service in one POST and turns the outcome
// into JSON or one sentence. No answer at all gives kNameUnreachable, and a 2xx answer must parse
// as JSON.
quip::Result<nlohmann::ordered_json> describe_image(std::string picture, std::string_view tags,
                                                    const CallLimits& limits) {
  internal::ServiceRequest request;
  request.path = kDescribePath;
  request.user_agent = kNamesUserAgent;
  // Always sent, empty when there are no tags.
  request.headers.emplace_back("x-tags", encode_tag_list(tags));
  request.body = std::move(picture);
  request.success_limit = internal::kJsonAnswerLimit;
  request.limits = limits;

  auto answer = internal::post_to_service(std::move(request));
  if (!answer) return quip::error(std::string(kNameUnreachable));
  if (answer->success()) {
    if (answer->body_failure) return quip::error(std::string(kNameFailed));
    auto value = internal::parse_answer(answer->body);
    if (!value) return quip::error(std::string(kNameFailed));
    return std::move(*value);
  }
  // On other statuses the service's own message is preferred; an unreadable body or one without a
  // usable message falls through to kNameFailed.
  if (auto message = internal::error_member(*answer)) return quip::error(std::move(*message));
  return quip::error(std::string(kNameFailed));
}

}  // namespace quip::maker
