// describe_image and sticker_cut over the loopback bridge, as the front end calls them: raw
// bodies with percent-encoded x- headers in, JSON or bytes out, sentences as 400 plain text.
#include <gtest/gtest.h>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "commands/maker/register.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"

using quip::test::IsOk;

namespace quip::app {
namespace {

// The server works on the harness's dispatcher and event bus, so h is declared before it and
// destroyed after it.
class MakerBridge : public ::testing::Test {
 protected:
  MakerBridge() {
    BridgeOptions options;
    // Finds no front-end file for any path, as only the command routes are used here.
    options.lookup = [](std::string_view) -> std::optional<FrontEndFile> { return std::nullopt; };
    options.secret = "s3cret";
    server = std::make_unique<BridgeServer>(dispatcher, events, options);
    auto started = server->start();
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
    // constructor doesn't allow.
    EXPECT_THAT(started, IsOk());
    // The port is asked for only after start().
    client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    client->set_read_timeout(60, 0);
  }
  ~MakerBridge() override { server->stop(); }

  httplib::Result post(const std::string& name, const std::string& body, httplib::Headers extra = {}) {
    // Added to each request, and it must equal the option given to the server. The headers are
    // taken by value, so the caller's own stay unchanged.
    extra.emplace("x-quipstack-secret", "s3cret");
    return client->Post(("/cmd/" + name).c_str(), extra, body, "application/octet-stream");
  }

  quip::test::StandInServer s{quip::test::StandInServer::Tls::Yes, {"*"}};
  test::CommandHarness h{{register_maker_commands}};
  Dispatcher& dispatcher = h.dispatcher();
  EventBus& events = h.events();
  std::unique_ptr<BridgeServer> server;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(MakerBridge, NamingAnswersJsonAndFailuresPlainText) {
  s.reply("/api/describe", 200, R"({"title":"Grumpy","tags":["cat"]})");
  // The length is given because the bytes include a zero, which would otherwise end the string.
  // Header values travel percent-encoded: this one reads "grumpy, café".
  auto r = post("describe_image", std::string("\x89PNG\0\x01", 6), {{"x-tags", "grumpy%2C%20caf%C3%A9"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type").rfind("application/json", 0), 0u);
  // Both sides are parsed, so key order and spacing don't matter.
  EXPECT_EQ(nlohmann::json::parse(r->body), nlohmann::json::parse(R"({"title":"Grumpy","tags":["cat"]})"));
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The picture must reach the service byte for byte, including what follows the zero.
  EXPECT_EQ(seen[0].body, std::string("\x89PNG\0\x01", 6));

  // The service's own error sentence is passed on, but its status 500 becomes the bridge's 400.
  s.reply("/api/describe", 500, R"({"error":"Too many pictures today"})");
  r = post("describe_image", "pic");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Too many pictures today");
}

TEST_F(MakerBridge, CutOutAnswersBytes) {
  std::string cut_out("\x89PNG\r\n\x1a\n\0\xff", 10);
  s.reply("/api/cut", 200, cut_out, "image/png");
  auto r = post("sticker_cut", "png bytes");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The service said image/png, but the bridge answers raw bytes under its general type.
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r->body, cut_out);

  // This reply holds no sentence meant for the user, so the command answers with its own.
  s.reply("/api/cut", 502, "Bad Gateway", "text/plain");
  r = post("sticker_cut", "png bytes");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Couldn't cut that one out. Draw around it instead.");
}

}  // namespace
}  // namespace quip::app
