// sticker_cut: the cut-out request; a successful answer's bytes are passed on undecoded.
#include "maker/exchange_internal.h"
#include "maker/service.h"

namespace quip::maker {

// Posts the PNG to the cut-out service and hands back the body of a 2xx answer as it came, so even
// an empty body is a success here.
quip::Result<std::string> sticker_cut(std::string png, const CallLimits& limits) {
  internal::ServiceRequest request;
  request.path = kCutPath;
  request.user_agent = kStickerUserAgent;
  request.headers.emplace_back("content-type", "image/png");
  request.body = std::move(png);
  request.success_limit = internal::kCutAnswerLimit;
  request.limits = limits;

  auto answer = internal::post_to_service(std::move(request));
  if (!answer) return quip::error(std::string(kCutUnreachable));
  if (answer->success()) {
    // Unlike the naming call, this one adds the reason the body could not be read, such as the
    // size limit.
    if (answer->body_failure) return quip::error("Couldn't read the cut-out picture: " + *answer->body_failure + ".");
    return std::move(answer->body);
  }
  if (auto message = internal::error_member(*answer)) return quip::error(std::move(*message));
  return quip::error(std::string(kCutFailed));
}

}  // namespace quip::maker
