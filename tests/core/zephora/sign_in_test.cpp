// Signing in against the local stand-in: what each request carries, what each reply leads to,
// and that a failure never changes an existing sign-in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "zephora/client.h"
#include "zephora/server_address.h"
#include "zephora/sign_in.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::zephora {
namespace {

using quip::test::StandInServer;

// An address that refuses connections: a port bound but never listened on, held for the
// rest of the test process so nothing else takes it.
std::string closed_origin() {
  static const int port = [] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return static_cast<int>(ntohs(addr.sin_port));
  }();
  return "http://127.0.0.1:" + std::to_string(port);
}

TEST(ZephoraRequestCode, PostsTheAddressUnchanged) {
  StandInServer s;
  s.reply("POST /api/auth/request", 202, "this is not read", "text/plain");
  auto done = request_code("  " + s.origin() + "/ignored/path/ ", " Someone@Example.com ");
  ASSERT_THAT(done, IsOk());
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/auth/request");
  EXPECT_EQ(seen[0].body, R"({"email":" Someone@Example.com "})");
  EXPECT_EQ(seen[0].all("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(seen[0].all("User-Agent"), std::vector<std::string>{"QuipStack/0.1 (Zephora import)"});
  EXPECT_EQ(seen[0].all("Accept"), std::vector<std::string>{"*/*"});
  EXPECT_TRUE(seen[0].all("Cookie").empty());
}

TEST(ZephoraRequestCode, FailuresAnswerTheirSentence) {
  StandInServer s;
  s.reply("POST /api/auth/request", 400, R"({"error":"That doesn't look like an email address."})");
  auto refused = request_code(s.origin(), "nope");
  ASSERT_THAT(refused, ErrorIs("That doesn't look like an email address."));

  s.reply("POST /api/auth/request", 502, "<html>down</html>", "text/html");
  auto gateway = request_code(s.origin(), "a@b.example");
  ASSERT_THAT(gateway, ErrorIs("Zephora said 502 Bad Gateway"));

  size_t before = s.seen().size();
  for (const char* bad : {"", "stickers.example", "ftp://127.0.0.1", "ws://127.0.0.1:1"}) {
    SCOPED_TRACE(bad);
    auto r = request_code(bad, "a@b.example");
    ASSERT_THAT(r, ErrorIs(kBadAddress));
  }
  EXPECT_EQ(s.seen().size(), before);

  auto unreachable = request_code(closed_origin(), "a@b.example");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().starts_with("Couldn't reach Zephora: ")) << unreachable.error();
  EXPECT_GT(unreachable.error().size(), std::string("Couldn't reach Zephora: ").size());
  // In this program's words, not libcurl's ("Failed to connect to ... Couldn't connect to server").
  EXPECT_EQ(unreachable.error(), "Couldn't reach Zephora: nothing answers at its address");
}

TEST(ZephoraVerify, StoresTheSessionCookieAndAnswersTheReply) {
  StandInServer s;
  s.reply("POST /api/auth/verify", 200, R"({"user":{"name":"Ana","id":7},"ok":true})", "application/json",
          {"theme=dark; Path=/", "zephora_session=s3cr3t; Path=/; HttpOnly"});
  ZephoraSession session;
  auto answer = verify(session, s.origin() + "/", "ana@example.com", "123456");
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(*answer, R"({"ok":true,"user":{"id":7,"name":"Ana"}})");
  auto stored = session.copy();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->server, s.origin());
  EXPECT_EQ(stored->cookie, "zephora_session=s3cr3t");

  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/auth/verify");
  EXPECT_EQ(seen[0].body, R"({"code":"123456","email":"ana@example.com"})");
  EXPECT_EQ(seen[0].all("Content-Type"), std::vector<std::string>{"application/json"});
}

TEST(ZephoraVerify, RepliesAndWhatTheyLeave) {
  struct Case {
    const char* label;
    int status;
    std::string body;
    std::string type;
    std::vector<std::string> cookies;
    bool ok;
    std::string answer;          // the JSON text, or the error
    std::string cookie_after;    // "" : still the earlier sign-in
  } cases[] = {
      {"plain-text body: null, signed in", 200, "Welcome!", "text/plain", {"zephora_session=t1"}, true, "null",
       "zephora_session=t1"},
      {"empty body: null, signed in", 204, "", "text/plain", {"zephora_session=t2; Secure"}, true, "null",
       "zephora_session=t2"},
      {"a clearing cookie is still the session", 200, "[1,2]", "application/json", {"zephora_session=; Max-Age=0"},
       true, "[1,2]", "zephora_session="},
      {"no session cookie", 200, "{}", "application/json", {"other=1"}, false, kNoSession, ""},
      {"cookie name in other capitals", 200, "{}", "application/json", {"ZEPHORA_SESSION=abc"}, false, kNoSession,
       ""},
      {"wrong code", 400, R"({"error":"That code didn't work."})", "application/json", {"zephora_session=no"}, false,
       "That code didn't work.", ""},
      {"error with a number", 401, R"({"error":401})", "application/json", {}, false, "Zephora said 401 Unauthorized",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StandInServer s;
    s.reply("POST /api/auth/verify", c.status, c.body, c.type, c.cookies);
    ZephoraSession session;
    session.replace(SignIn{"https://earlier.example", "zephora_session=earlier"});
    auto answer = verify(session, s.origin(), "a@b.example", "000000");
    ASSERT_EQ(answer.ok(), c.ok);
    EXPECT_EQ(answer.ok() ? *answer : answer.error(), c.answer);
    auto stored = session.copy();
    ASSERT_TRUE(stored);
    if (c.cookie_after.empty()) {
      EXPECT_EQ(stored->server, "https://earlier.example");
      EXPECT_EQ(stored->cookie, "zephora_session=earlier");
    } else {
      EXPECT_EQ(stored->server, s.origin());
      EXPECT_EQ(stored->cookie, c.cookie_after);
    }
  }
}

TEST(ZephoraVerify, RedirectsStayOnTheOrigin) {
  StandInServer s;
  // A 307 keeps the POST and its body; a 303 continues as a GET without one.
  s.redirect("POST /api/auth/verify", "/api/auth/verify2", 307);
  s.redirect("POST /api/auth/verify2", "/api/auth/done", 303);
  s.reply("GET /api/auth/done", 200, "{}", "application/json", {"zephora_session=after-redirects"});
  ZephoraSession session;
  auto answer = verify(session, s.origin(), "a@b.example", "111111");
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(session.copy()->cookie, "zephora_session=after-redirects");
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, R"({"code":"111111","email":"a@b.example"})");
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].body, "");

  // The code never goes to another origin, and nothing is stored.
  StandInServer elsewhere;
  s.redirect("POST /api/auth/verify", elsewhere.origin() + "/api/auth/verify", 307);
  ZephoraSession fresh;
  auto away = verify(fresh, s.origin(), "a@b.example", "222222");
  ASSERT_FALSE(away.ok());
  EXPECT_TRUE(away.error().starts_with("Couldn't reach Zephora: ")) << away.error();
  EXPECT_TRUE(elsewhere.seen().empty());
  EXPECT_FALSE(fresh.signed_in());
}

TEST(ZephoraVerify, BadAddressOrNoReplyKeepsTheSignIn) {
  ZephoraSession session;
  session.replace(SignIn{"https://earlier.example", "zephora_session=earlier"});
  auto bad = verify(session, "zephora.example", "a@b.example", "1");
  ASSERT_THAT(bad, ErrorIs(kBadAddress));
  auto gone = verify(session, closed_origin(), "a@b.example", "1");
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().starts_with("Couldn't reach Zephora: ")) << gone.error();
  ASSERT_TRUE(session.copy());
  EXPECT_EQ(session.copy()->cookie, "zephora_session=earlier");
}

// The time limit covers the whole exchange, redirects included.
TEST(ZephoraVerify, TheTimeLimitEndsAStalledExchange) {
  setenv("QUIPSTACK_TEST_ZEPHORA_LIMIT_MS", "600", 1);
  StandInServer s;
  s.on("POST /api/auth/verify", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("{}", "application/json");
  });
  // Five hops of 250 ms each: every hop is within the limit, the chain is not.
  for (int i = 0; i < 5; ++i) {
    s.on("POST /hop" + std::to_string(i), [i](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      res.set_redirect("/hop" + std::to_string(i + 1), 307);
    });
  }
  ZephoraSession session;
  auto stalled = verify(session, s.origin(), "a@b.example", "1");
  ASSERT_FALSE(stalled.ok());
  EXPECT_TRUE(stalled.error().starts_with("Couldn't reach Zephora: ")) << stalled.error();

  s.redirect("POST /api/auth/verify", "/hop0", 307);
  size_t before = s.seen().size();
  auto chained = verify(session, s.origin(), "a@b.example", "1");
  ASSERT_FALSE(chained.ok());
  EXPECT_TRUE(chained.error().starts_with("Couldn't reach Zephora: ")) << chained.error();
  EXPECT_LT(s.seen().size() - before, 7u);  // cut before the end of the chain (and its 404)
  EXPECT_FALSE(session.signed_in());
  unsetenv("QUIPSTACK_TEST_ZEPHORA_LIMIT_MS");
}

TEST(ZephoraAdopt, TrimsTheValueAndChecksTheAddress) {
  struct Case {
    const char* server;
    const char* cookie;
    const char* stored_server;
    const char* stored_cookie;
  } cases[] = {
      {"https://zephora.example/", "  abc.def \n", "https://zephora.example", "zephora_session=abc.def"},
      {"HTTPS://zephora.example:443", "", "https://zephora.example", "zephora_session="},
      {"http://localhost:7000/x", "\u2003v\u2003", "http://localhost:7000", "zephora_session=v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    ZephoraSession session;
    ASSERT_THAT(adopt(session, c.server, c.cookie), IsOk());
    auto stored = session.copy();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->server, c.stored_server);
    EXPECT_EQ(stored->cookie, c.stored_cookie);
  }

  ZephoraSession session;
  ASSERT_THAT(adopt(session, "https://zephora.example", "first"), IsOk());
  auto bad = adopt(session, "ftp://zephora.example", "second");
  ASSERT_THAT(bad, ErrorIs(kBadAddress));
  EXPECT_EQ(session.copy()->cookie, "zephora_session=first");
  // A second sign-in replaces the first, also on another server.
  ASSERT_THAT(adopt(session, "https://other.example", "second"), IsOk());
  EXPECT_EQ(session.copy()->server, "https://other.example");
  EXPECT_EQ(session.copy()->cookie, "zephora_session=second");
}

TEST(ZephoraForget, SignsOutAndIsHarmlessWhenSignedOut) {
  ZephoraSession session;
  forget(session);
  EXPECT_FALSE(session.signed_in());
  ASSERT_THAT(adopt(session, "https://zephora.example", "x"), IsOk());
  EXPECT_TRUE(session.signed_in());
  forget(session);
  EXPECT_FALSE(session.copy());
  forget(session);
  EXPECT_FALSE(session.signed_in());
}

}  // namespace
}  // namespace quip::zephora
