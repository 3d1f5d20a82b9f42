// The fetch: the sign-in copied under its lock, then one exchange whose cookie stays on its
// origin (a redirect elsewhere, such as a picture on another host, is followed without it).
#include "zephora/fetch.h"

#include "zephora/client.h"

namespace quip::zephora {

bool usable_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

quip::Result<std::string> fetch(const ZephoraSession& session, std::string_view path) {
  auto sign_in = session.copy();
  if (!sign_in) return quip::error(kSignInFirst);
  if (path.empty() || path.front() != '/') return quip::error(kBadPath);
  // A cookie adopted with a line break or another control character would split the header:
  // the request fails before anything is sent.
  if (!usable_header_value(sign_in->cookie))
    return quip::error(std::string(kUnreachable) + "the session cookie can't be sent in a request header");

  quip::net::Request request;
  request.url = sign_in->server + std::string(path);
  request.headers.emplace_back("Cookie", sign_in->cookie);
  auto client = zephora_http_client();
  auto reply = send_on_origin(client, sign_in->server, std::move(request),
                              [](const quip::net::ResponseHead& head) -> std::optional<uint64_t> {
                                bool ok = head.status >= 200 && head.status <= 299;
                                return ok ? kFetchBodyLimit : kReplyBodyLimit;
                              },
                              OtherOrigins::FollowWithoutCookie);
  if (!reply.head) return quip::error(kUnreachable + reply.failure);
  long status = reply.head->status;
  if (status < 200 || status > 299) return quip::error(zephora_error_text(status, reply.body));
  if (!reply.body) return quip::error(reply.failure);
  return std::move(*reply.body);
}

}  // namespace quip::zephora
