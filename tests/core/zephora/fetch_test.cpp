// Fetching from the signed-in service: the request carries exactly the stored cookie, stays on
// the signed-in origin (redirects included), and hands the body over unchanged; failures name
// their cause and never sign the user out.
#include <gtest/gtest.h>

#include <future>

#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "zephora/fetch.h"
#include "zephora/sign_in.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::zephora {
namespace {

using quip::test::StandInServer;

// Each test gets a fresh server and a session that starts signed out. sign_in puts the server and
// cookie straight into the session through adopt, without a request, so s.seen() holds only what
// fetch caused.
class ZephoraFetch : public ::testing::Test {
 protected:
  void sign_in(const std::string& server, const std::string& cookie = "tok") {
    ASSERT_THAT(adopt(session, server, cookie), IsOk());
  }
  StandInServer s;
  ZephoraSession session;
};

TEST_F(ZephoraFetch, PathChecksComeAfterTheSignIn) {
  struct Case {
    bool signed_in;
    const char* path;
    const char* error;
  } cases[] = {
      {false, "", kSignInFirst},
      {false, "no-slash", kSignInFirst},
      {false, "/api/collections", kSignInFirst},
      {true, "", kBadPath},
      {true, "api/collections", kBadPath},
      {true, "https://other.example/x", kBadPath},
  };
  // The same bad paths give different errors depending on the session: signed out, even an empty
  // path answers kSignInFirst. Once signed in, a path has to begin with a slash, which also rules
  // out a full address.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.signed_in) sign_in(s.origin());
    else forget(session);
    auto got = fetch(session, c.path);
    ASSERT_THAT(got, ErrorIs(c.error));
  }
  EXPECT_TRUE(s.seen().empty());
}

TEST_F(ZephoraFetch, BodiesComeBackUnchanged) {
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one.
  std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
  s.reply("GET /api/collections", 200, R"({"collections":[]})");
  s.reply("GET /stickers/1.png", 200, picture, "image/png");
  s.reply("GET /empty", 200, "", "application/octet-stream");
  s.reply("GET /", 200, "root", "text/html");
  // The path begins with two slashes, which a URL parser could take for a host name. It must reach
  // the signed-in server as a plain path.
  s.reply("GET //evil.example/steal", 200, "still here", "text/plain");
  // The spaces around the cookie are dropped: the header checked below holds abc alone.
  sign_in(s.origin(), " abc ");
  struct Case {
    const char* path;
    std::string body;
    const char* target;
  } cases[] = {
      {"/api/collections?limit=50&after=a%20b", R"({"collections":[]})", "/api/collections?limit=50&after=a%20b"},
      {"/stickers/1.png", picture, "/stickers/1.png"},
      {"/empty", "", "/empty"},
      {"/", "root", "/"},
      {"//evil.example/steal", "still here", "//evil.example/steal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    size_t before = s.seen().size();
    auto got = fetch(session, c.path);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, c.body);
    auto seen = s.seen();
    // One fetch makes exactly one request here, with no probe before it and no retry after.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().target, c.target);
    EXPECT_EQ(seen.back().authority, "127.0.0.1:" + std::to_string(s.port()));
    // The whole list of Cookie headers is compared, so a second one would fail the test as well as
    // a wrong value.
    EXPECT_EQ(seen.back().all("Cookie"), std::vector<std::string>{"zephora_session=abc"});
    EXPECT_EQ(seen.back().all("User-Agent"), std::vector<std::string>{"QuipStack/0.1 (Zephora import)"});
  }
}

TEST_F(ZephoraFetch, ErrorRepliesKeepTheSignIn) {
  // The message of a failure comes from the "error" text of a JSON reply when there is one. The
  // HTML reply and the unknown path have none, so their messages are built from the status code
  // and its reason.
  s.reply("GET /api/me", 401, R"({"error":"Your Zephora session has ended."})");
  s.reply("GET /api/html", 503, "<html>maintenance</html>", "text/html");
  sign_in(s.origin());
  auto refused = fetch(session, "/api/me");
  ASSERT_THAT(refused, ErrorIs("Your Zephora session has ended."));
  auto down = fetch(session, "/api/html");
  ASSERT_THAT(down, ErrorIs("Zephora said 503 Service Unavailable"));
  auto missing = fetch(session, "/nothing-here");
  ASSERT_THAT(missing, ErrorIs("Zephora said 404 Not Found"));
  EXPECT_TRUE(session.signed_in());
}

TEST_F(ZephoraFetch, ControlCharacterInTheCookieSendsNothing) {
  // adopt takes these cookies and the refusal comes only in fetch, before anything is sent. The
  // first would otherwise end the Cookie header early and add a header line of its own.
  for (const char* cookie : {"a\r\nX-Injected: 1", "a\x01z", "a\x7f"}) {
    SCOPED_TRACE(cookie);
    sign_in(s.origin(), cookie);
    auto got = fetch(session, "/api/collections");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().starts_with("Couldn't reach Zephora: ")) << got.error();
    EXPECT_TRUE(session.signed_in());
  }
  EXPECT_TRUE(s.seen().empty());
}

TEST_F(ZephoraFetch, BrokenBodyAnswersTheClientsDescriptionAlone) {
  // The reply promises 1000 bytes and delivers 10. fetch must report an error instead of handing
  // over the short body.
  s.on("GET /big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;  // the connection breaks after the first chunk
      sink.write("0123456789", 10);
      return true;
    });
  });
  sign_in(s.origin());
  auto got = fetch(session, "/big");
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.error().empty());
  // The reply had already begun, so the prefix used when no reply arrives would be wrong here.
  EXPECT_FALSE(got.error().starts_with("Couldn't reach Zephora")) << got.error();
  EXPECT_TRUE(session.signed_in());
}

TEST_F(ZephoraFetch, RedirectsOnTheOriginAreFollowedWithTheCookie) {
  s.redirect("GET /a", "/b", 301);
  // A full address on the same origin counts like a relative one. The fragment is not sent: the
  // third request asks for /c?x=1.
  s.redirect("GET /b", s.origin() + "/c?x=1#frag", 307);
  s.reply("GET /c", 200, "arrived", "text/plain");
  sign_in(s.origin());
  auto got = fetch(session, "/a");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "arrived");
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].target, "/c?x=1");
  for (const auto& r : seen) EXPECT_EQ(r.all("Cookie"), std::vector<std::string>{"zephora_session=tok"});
}

TEST_F(ZephoraFetch, RedirectsToOtherOriginsArriveWithoutTheCookie) {
  // Sticker pictures served from a second local origin: followed, but never with the cookie.
  StandInServer elsewhere;
  // This server differs from s only in its port, which is enough to make it another origin.
  elsewhere.reply("GET /pic.png", 200, "picture bytes", "image/png");
  elsewhere.redirect("GET /back", s.origin() + "/home", 302);
  s.reply("GET /home", 200, "home", "text/plain");
  struct Case {
    const char* label;
    std::string to;
    std::string body;
  } cases[] = {
      {"another port", elsewhere.origin() + "/pic.png", "picture bytes"},
      {"another host name for the same computer", "http://localhost:" + std::to_string(elsewhere.port()) + "/pic.png",
       "picture bytes"},
      {"protocol-relative", "//localhost:" + std::to_string(elsewhere.port()) + "/pic.png", "picture bytes"},
      // Once off the origin the cookie is gone, also when a later hop comes back.
      {"away and back", elsewhere.origin() + "/back", "home"},
  };
  sign_in(s.origin());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case uses the same route, so each round sets its redirect anew before fetching.
    s.redirect("GET /away", c.to, 302);
    auto got = fetch(session, "/away");
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, c.body);
  }
  // Three picture requests and one for /back.
  ASSERT_EQ(elsewhere.seen().size(), 4u);
  for (const auto& r : elsewhere.seen()) EXPECT_TRUE(r.all("Cookie").empty()) << r.target;
  // The last case ends on s, so its final request there is the one for /home that came by way of
  // the other server.
  const auto home = s.seen().back();
  EXPECT_EQ(home.target, "/home");
  EXPECT_TRUE(home.all("Cookie").empty());
  EXPECT_TRUE(session.signed_in());
}

TEST_F(ZephoraFetch, RedirectsOffThisComputerInTheClearOrToOtherSchemesAreRefused) {
  sign_in(s.origin());
  // Plain http is followed between ports of this computer in the test above, but not to another
  // host. The ftp case names this computer, so there it is the scheme that is refused.
  struct Case {
    const char* label;
    std::string to;
  } cases[] = {
      {"plain http to another computer", "http://zephora-pictures.example/pic.png"},
      {"not http at all", "file:///etc/passwd"},
      {"ftp", "ftp://127.0.0.1/pic.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    s.redirect("GET /away", c.to, 302);
    size_t before = s.seen().size();
    auto got = fetch(session, "/away");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().starts_with("Couldn't reach Zephora: ")) << got.error();
    EXPECT_EQ(s.seen().size(), before + 1);  // the redirect only
  }
}

TEST_F(ZephoraFetch, TooManyRedirects) {
  // Sets up a chain from /r0 to /r11. The reply for /r10 below then replaces its redirect, so the
  // first fetch follows exactly ten: /r0 to /r1 up to /r9 to /r10.
  for (int i = 0; i < 11; ++i) s.redirect("GET /r" + std::to_string(i), "/r" + std::to_string(i + 1));
  s.reply("GET /r11", 200, "end", "text/plain");
  s.reply("GET /r10", 200, "ten", "text/plain");
  sign_in(s.origin());
  auto ten = fetch(session, "/r0");  // ten redirects are fine
  ASSERT_THAT(ten, IsOk());
  EXPECT_EQ(*ten, "ten");
  // With /r10 redirecting again, the step to /r11 is the eleventh and goes over the limit.
  s.redirect("GET /r10", "/r11");
  auto eleven = fetch(session, "/r0");
  ASSERT_THAT(eleven, ErrorIs("Couldn't reach Zephora: Maximum (10) redirects followed"));
}

TEST_F(ZephoraFetch, AFetchInFlightKeepsTheCookieItCopied) {
  std::promise<void> arrived, release;
  // The future is shared so that the handler below can be copied, which a std::function needs; a
  // plain std::future can only be moved.
  auto released = release.get_future().share();
  s.on("GET /slow", [&, released](const httplib::Request& req, httplib::Response& res) {
    // A promise can be set only once, so /slow must be requested only once in this test.
    arrived.set_value();
    released.wait();
    // The cookie the server received is sent back as the body, which lets the test read it from
    // the result of the fetch.
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  sign_in(s.origin(), "first");
  auto pending = std::async(std::launch::async, [&] { return fetch(session, "/slow"); });
  // Waiting here makes sure the request has reached the server, cookie included, before the
  // session changes.
  arrived.get_future().wait();
  forget(session);  // neither this nor a new sign-in changes the fetch in flight
  ASSERT_THAT(adopt(session, s.origin(), "second"), IsOk());
  // This has to come before pending.get(): the handler is blocked until then and the fetch could
  // not finish.
  release.set_value();
  auto got = pending.get();
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "zephora_session=first");
}

TEST(ZephoraFetchTls, SignInAndFetchOverHttps) {
  StandInServer s(StandInServer::Tls::Yes, {"zephora.example", "other.example"});
  s.reply("POST /api/auth/verify", 200, R"({"ok":1})", "application/json", {"zephora_session=tls-tok; Secure"});
  s.reply("GET /api/stickers", 200, "[]", "application/json");
  // Port 443 is the default for https, so this address is on the signed-in origin although it is
  // spelled differently, and the cookie goes along.
  s.redirect("GET /moved", "https://zephora.example:443/api/stickers", 308);
  ZephoraSession session;
  // The address is typed with capitals, the default port and a path. The session keeps only the
  // origin, in lowercase and without the port.
  auto signed_in = verify(session, "https://Zephora.Example:443/login", "a@b.example", "654321");
  ASSERT_THAT(signed_in, IsOk());
  ASSERT_EQ(session.copy()->server, "https://zephora.example");

  auto got = fetch(session, "/api/stickers");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "[]");
  auto moved = fetch(session, "/moved");
  ASSERT_THAT(moved, IsOk());
  EXPECT_EQ(*moved, "[]");
  for (const auto& r : s.seen()) {
    SCOPED_TRACE(r.target);
    EXPECT_EQ(r.host, "zephora.example");
    // The POST of the sign-in is left out because the cookie only arrives with its reply. The
    // Secure attribute belongs to the reply and is not sent back.
    if (r.method == "GET") {
      EXPECT_EQ(r.all("Cookie"), std::vector<std::string>{"zephora_session=tls-tok"});
    }
  }
}

TEST(ZephoraFetchTls, UntrustedCertificateIsNoReply) {
  StandInServer s(StandInServer::Tls::Yes, {"zephora.example", "other.example"});
  unsetenv("QUIPSTACK_TEST_CA_FILE");
  ZephoraSession session;
  auto got = verify(session, "https://zephora.example", "a@b.example", "1");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("Couldn't reach Zephora: ")) << got.error();
  EXPECT_FALSE(session.signed_in());
  EXPECT_TRUE(s.seen().empty());
}

}  // namespace
}  // namespace quip::zephora
