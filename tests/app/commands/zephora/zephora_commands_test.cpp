// The five commands through the dispatcher: their arguments, answers and the managed session,
// as the front end's import reaches them.
#include <gtest/gtest.h>

#include <memory>

#include "commands/zephora/register.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "zephora/session.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

using quip::zephora::ZephoraSession;

// The Zephora commands with a signed-out session.
struct Harness {
  test::CommandHarness h{{register_zephora_commands}};
  // Shared with the app, so a test can look at the same session the commands change.
  std::shared_ptr<ZephoraSession> session = std::make_shared<ZephoraSession>();
  Harness() { h.app().manage(session); }
  CommandResult call(const std::string& name, json args = json::object()) { return h.call(name, std::move(args)); }
  // Counts events of every name, not just library-changed.
  int emitted() { return static_cast<int>(h.events_seen().size()); }
};

TEST(ZephoraCommands, SignInFetchAndSignOut) {
  quip::test::StandInServer s;
  s.reply("POST /api/auth/request", 200, "{}");
  // The keys are out of order on purpose, to show below what the command does with them.
  s.reply("POST /api/auth/verify", 200, R"({"b":2,"a":{"d":1,"c":[true]}})", "application/json",
          {"zephora_session=cmd-tok; HttpOnly"});
  s.reply("GET /api/me", 200, R"({"id":"u1"})");
  Harness h;

  auto code = h.call("zephora_request_code", {{"server", s.origin()}, {"email", "a@b.example"}});
  ASSERT_THAT(code, IsOk());
  EXPECT_EQ(code.json_body(), "null");

  // Asking for a code doesn't sign in: until the code is verified, a fetch is refused.
  auto fetched_early = h.call("zephora_get", {{"path", "/api/me"}});
  ASSERT_THAT(fetched_early, ErrorIs("Sign in to Zephora first."));

  auto verified = h.call("zephora_verify", {{"server", s.origin()}, {"email", "a@b.example"}, {"code", "123456"}});
  ASSERT_THAT(verified, IsOk());
  EXPECT_TRUE(verified.is_json());
  // The keys come back sorted at both levels: a before b, and c before d.
  EXPECT_EQ(verified.json_body(), R"({"a":{"c":[true],"d":1},"b":2})");
  EXPECT_TRUE(h.session->signed_in());

  auto me = h.call("zephora_get", {{"path", "/api/me"}});
  ASSERT_THAT(me, IsOk());
  // A fetched body is handed over as raw bytes, even when the server calls it JSON.
  ASSERT_EQ(me.kind(), CommandResult::Kind::Bytes);
  EXPECT_EQ(me.data(), R"({"id":"u1"})");
  // Only the name and value return to the server; the HttpOnly attribute from the sign-in reply is
  // not part of the cookie sent.
  EXPECT_EQ(s.seen().back().all("Cookie"), std::vector<std::string>{"zephora_session=cmd-tok"});

  auto forgot = h.call("zephora_forget");
  ASSERT_THAT(forgot, IsOk());
  EXPECT_EQ(forgot.json_body(), "null");
  EXPECT_FALSE(h.session->signed_in());
  auto after = h.call("zephora_get", {{"path", "/api/me"}});
  ASSERT_THAT(after, ErrorIs("Sign in to Zephora first."));
  EXPECT_EQ(h.emitted(), 0);  // none of them emits
}

TEST(ZephoraCommands, AdoptKeepsTheBroughtSession) {
  quip::test::StandInServer s;
  s.reply("GET /x", 200, "ok", "text/plain");
  Harness h;
  // The spaces and the closing slash are trimmed from the address, and the bare value "brought"
  // gains the zephora_session= name in front.
  auto adopted = h.call("zephora_adopt", {{"server", " " + s.origin() + "/ "}, {"cookie", "  brought "}});
  ASSERT_THAT(adopted, IsOk());
  EXPECT_EQ(adopted.json_body(), "null");
  EXPECT_EQ(h.session->copy()->cookie, "zephora_session=brought");
  EXPECT_EQ(h.session->copy()->server, s.origin());
  auto got = h.call("zephora_get", {{"path", "/x"}});
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got.data(), "ok");

  auto bad = h.call("zephora_adopt", {{"server", "file:///etc"}, {"cookie", "x"}});
  ASSERT_THAT(bad, ErrorIs("That Zephora address doesn't look right."));
  // A refused address leaves the session adopted earlier as it was.
  EXPECT_EQ(h.session->copy()->cookie, "zephora_session=brought");
}

TEST(ZephoraCommands, ArgumentsAreCheckedBeforeAnyWork) {
  quip::test::StandInServer s;
  Harness h;
  // The cases cover an absent key, a number, a null and a list where text is expected. The server
  // address is a working one, so a request sent too early would show up in s.seen().
  struct Case {
    const char* name;
    json args;
  } cases[] = {
      {"zephora_request_code", {{"server", s.origin()}}},
      {"zephora_request_code", {{"server", s.origin()}, {"email", 5}}},
      {"zephora_verify", {{"server", s.origin()}, {"email", "a@b.example"}}},
      {"zephora_adopt", {{"server", s.origin()}, {"cookie", nullptr}}},
      {"zephora_get", {{"path", json::array()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the presence of an error text matters here; the dispatcher's own tests check the
    // wording.
    auto r = h.call(c.name, c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_TRUE(s.seen().empty());
  EXPECT_FALSE(h.session->signed_in());
}

TEST(ZephoraCommands, MissingSessionStateIsRefused) {
  // Uses the plain CommandHarness, since the Harness above would manage a session.
  test::CommandHarness h({register_zephora_commands});
  auto r = h.call("zephora_forget");
  ASSERT_THAT(r, ErrorIs(AppHandle::missing_state_text("zephora_forget")));
}

}  // namespace
}  // namespace quip::app
