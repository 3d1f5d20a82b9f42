// The sign-in requests. The session lock is taken only to store the new sign-in, after the
// reply has arrived; never across a network wait.
#include "zephora/sign_in.h"

#include "util/json.h"

#include "util/ascii.h"
#include "util/text.h"
#include "zephora/client.h"
#include "zephora/server_address.h"

namespace quip::zephora {
namespace {

using quip::net::ResponseHead;

// Only the 2xx range counts as success, so a redirect such as 302 takes the error path.
bool is_success(long status) { return status >= 200 && status <= 299; }

// The bytes are read as unsigned, so UTF-8 bytes count as 128 and up and are refused along with
// the control characters.
bool visible_ascii_or_tab(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

// With the replace handler, invalid UTF-8 in a user's text becomes a replacement character; the
// default handler would throw.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The origin has no trailing slash and `path` must start with one, so the two join as they are.
quip::net::Request auth_post(const std::string& origin, const char* path, const nlohmann::json& body) {
  quip::net::Request request;
  request.url = origin + path;
  request.method = "POST";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = compact(body);
  return request;
}

}  // namespace

// "zephora_session=abc; Path=/" has its first ';' at 19 and yields "zephora_session=abc"; without
// a ';' the whole value is taken. A value that does not qualify is skipped and the search goes on.
std::optional<std::string> pick_session_cookie(const quip::net::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (!ascii_iequals(name, "set-cookie")) continue;
    if (!visible_ascii_or_tab(value) || !value.starts_with(kCookiePrefix)) continue;
    return value.substr(0, value.find(';'));
  }
  return std::nullopt;
}

quip::Status request_code(std::string_view server, std::string_view email) {
  QUIP_TRY(std::string origin, check_zephora_server(server));
  auto client = zephora_http_client();
  nlohmann::json body = {{"email", std::string(email)}};
  auto reply = send_on_origin(client, origin, auth_post(origin, "/api/auth/request", body),
                              [](const ResponseHead& head) -> std::optional<uint64_t> {
                                // A success carries nothing this call needs, while a failure's
                                // body is wanted for the error text.
                                if (is_success(head.status)) return std::nullopt;  // not read
                                return kReplyBodyLimit;
                              });
  if (!reply.head) return quip::error(kUnreachable + reply.failure);
  if (!is_success(reply.head->status)) return quip::error(zephora_error_text(reply.head->status, reply.body));
  return quip::ok_status();
}

// The cookie comes from the reply's head and the answer from its body, so a success without a
// usable cookie fails and leaves any earlier sign-in in place.
quip::Result<std::string> verify(ZephoraSession& session, std::string_view server, std::string_view email,
                                 std::string_view code) {
  QUIP_TRY(std::string origin, check_zephora_server(server));
  auto client = zephora_http_client();
  nlohmann::json body = {{"code", std::string(code)}, {"email", std::string(email)}};
  // Tells a success that started a session from one that brought no cookie; the status alone
  // cannot.
  bool stored = false;
  auto reply = send_on_origin(client, origin, auth_post(origin, "/api/auth/verify", body),
                              [&](const ResponseHead& head) -> std::optional<uint64_t> {
                                if (!is_success(head.status)) return kReplyBodyLimit;
                                auto cookie = pick_session_cookie(head.headers);
                                if (!cookie) return std::nullopt;
                                // Stored as soon as the reply's head is in, before its body.
                                session.replace(SignIn{origin, std::move(*cookie)});
                                stored = true;
                                return kReplyBodyLimit;
                              });
  if (!reply.head) return quip::error(kUnreachable + reply.failure);
  if (!is_success(reply.head->status)) return quip::error(zephora_error_text(reply.head->status, reply.body));
  if (!stored) return quip::error(kNoSession);
  // The sign-in is already stored here, so a missing or unreadable body gives "null" and not an
  // error.
  if (!reply.body) return std::string("null");
  // The false turns exceptions off: bad JSON comes back as a discarded value.
  auto parsed = nlohmann::json::parse(*reply.body, nullptr, false);
  if (parsed.is_discarded()) return std::string("null");
  return compact(parsed);
}

// `cookie` is the bare value: " abc " is kept as "zephora_session=abc".
quip::Status adopt(ZephoraSession& session, std::string_view server, std::string_view cookie) {
  QUIP_TRY(std::string origin, check_zephora_server(server));
  session.replace(SignIn{std::move(origin), std::string(kCookiePrefix) + quip::trim(cookie)});
  return quip::ok_status();
}

// Copies already taken for running requests keep their cookie.
void forget(ZephoraSession& session) { session.clear(); }

}  // namespace quip::zephora
