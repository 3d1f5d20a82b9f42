// The pure rules of the Zephora sign-in: which addresses are taken and the origin they become,
// which set-cookie value is the session, the error text of a failed reply, and which cookie
// texts can travel in a header.
#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "zephora/client.h"
#include "zephora/fetch.h"
#include "zephora/server_address.h"
#include "zephora/sign_in.h"

using quip::test::IsOk;

namespace quip::zephora {
namespace {

TEST(ZephoraAddress, AcceptedAddressesBecomeTheirOrigin) {
  struct Case {
    const char* address;
    const char* origin;
  } cases[] = {
      {"  https://zephora.example/some/path/  ", "https://zephora.example"},
      {"\u00a0https://zephora.example/\u3000", "https://zephora.example"},
      {"HTTPS://Zephora.Example", "https://zephora.example"},
      {"https://zephora.example:443/", "https://zephora.example"},
      {"https://zephora.example:8443/api", "https://zephora.example:8443"},
      {"http://127.0.0.1:80/x", "http://127.0.0.1"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"HTTP://LOCALHOST:8080/", "http://localhost:8080"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"http://127.1:5000", "http://127.0.0.1:5000"},
      {"https://user:secret@zephora.example/p?q=1#frag", "https://zephora.example"},
      {"https://b\u00fccher.example", "https://xn--bcher-kva.example"},
      {"https://[2001:db8::1]:444", "https://[2001:db8::1]:444"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto got = check_zephora_server(c.address);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, c.origin);
  }
}

TEST(ZephoraAddress, RefusedAddresses) {
  struct Case {
    const char* address;
    const char* message;
  } cases[] = {
      {"", kBadAddress},
      {"   ", kBadAddress},
      {"zephora.example", kBadAddress},
      {"zephora.example:443", kBadAddress},
      {"ftp://zephora.example", kBadAddress},
      {"file:///tmp/stickers", kBadAddress},
      {"ws://zephora.example", kBadAddress},
      {"wss://zephora.example", kBadAddress},
      {"https://", kBadAddress},
      {"https://exa mple.com", kBadAddress},
      {"not a url", kBadAddress},
      // Plain http would carry the session cookie in the clear off this computer.
      {"http://zephora.example", kInsecureAddress},
      {"http://192.168.1.20:8080", kInsecureAddress},
      {"http://127.example", kInsecureAddress},
      {"http://localhost.evil.example", kInsecureAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto got = check_zephora_server(c.address);
    ASSERT_FALSE(got.ok()) << *got;
    EXPECT_EQ(got.error(), c.message);
  }
}

TEST(ZephoraCookie, SessionCookieIsTheFirstQualifyingValue) {
  using H = quip::net::HeaderList;
  struct Case {
    const char* label;
    H headers;
    std::optional<std::string> cookie;
  } cases[] = {
      {"unrelated first, then the session with attributes",
       H{{"Set-Cookie", "theme=dark; Path=/"}, {"set-cookie", "zephora_session=abc123; Path=/; HttpOnly; Secure"}},
       "zephora_session=abc123"},
      {"no attributes", H{{"SET-COOKIE", "zephora_session=xyz"}}, "zephora_session=xyz"},
      {"empty value (a clearing cookie) qualifies", H{{"Set-Cookie", "zephora_session=; Max-Age=0"}},
       "zephora_session="},
      {"the bare name", H{{"Set-Cookie", "zephora_session="}}, "zephora_session="},
      {"other capitals are passed over", H{{"Set-Cookie", "Zephora_Session=abc"}}, std::nullopt},
      {"a shorter prefix is passed over", H{{"Set-Cookie", "zephora_session"}}, std::nullopt},
      {"a non-ASCII byte is passed over, the next taken",
       H{{"Set-Cookie", "zephora_session=caf\xc3\xa9"}, {"Set-Cookie", "zephora_session=second"}},
       "zephora_session=second"},
      {"tabs are allowed and nothing is trimmed", H{{"Set-Cookie", "zephora_session=a\tb ;x"}},
       "zephora_session=a\tb "},
      {"other headers are not cookies", H{{"X-Set-Cookie", "zephora_session=no"}, {"Cookie", "zephora_session=no"}},
       std::nullopt},
      {"nothing at all", H{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pick_session_cookie(c.headers), c.cookie);
  }
}

TEST(ZephoraErrors, ErrorTextOfAFailedReply) {
  struct Case {
    long status;
    std::optional<std::string> body;
    const char* text;
  } cases[] = {
      {400, R"({"error":"That code has expired."})", "That code has expired."},
      {401, R"({"error":"","detail":"x"})", ""},
      {400, R"({"error":42})", "Zephora said 400 Bad Request"},
      {404, R"({"message":"nope"})", "Zephora said 404 Not Found"},
      {500, R"(["error"])", "Zephora said 500 Internal Server Error"},
      {502, "<html><body>Bad Gateway</body></html>", "Zephora said 502 Bad Gateway"},
      {429, "", "Zephora said 429 Too Many Requests"},
      {599, R"({"error":null})", "Zephora said 599 <unknown status code>"},
      {503, std::nullopt, "Zephora said 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.value_or("(unreadable)"));
    EXPECT_EQ(zephora_error_text(c.status, c.body), c.text);
  }
}

TEST(ZephoraCookie, HeaderValueRule) {
  EXPECT_TRUE(usable_header_value("zephora_session=abc\tdef ghi"));
  EXPECT_TRUE(usable_header_value("zephora_session=caf\xc3\xa9"));
  EXPECT_FALSE(usable_header_value("zephora_session=a\r\nX-Injected: 1"));
  EXPECT_FALSE(usable_header_value(std::string("zephora_session=a\0b", 19)));
  EXPECT_FALSE(usable_header_value("zephora_session=\x7f"));
  EXPECT_FALSE(usable_header_value("zephora_session=\x1b"));
}

}  // namespace
}  // namespace quip::zephora
