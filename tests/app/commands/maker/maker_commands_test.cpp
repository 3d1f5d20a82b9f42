// describe_image and sticker_cut through the dispatcher: the raw body and the x-tags header
// reach the service, the answers come back as JSON or bytes, JSON bodies are refused, and
// calls run side by side.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "commands/maker/register.h"
#include "maker/service.h"
#include "maker_test_support.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

class MakerCommands : public ::testing::Test {
 protected:
  static test::HarnessOptions many_blocking() {
    test::HarnessOptions options;
    options.blocking_max = 16;  // the exchanges run on the blocking pool, any number at once
    return options;
  }
  quip::test::StandInServer s{quip::test::StandInServer::Tls::Yes, {"*"}};
  test::CommandHarness h{{register_maker_commands}, many_blocking()};
  Dispatcher& dispatcher = h.dispatcher();
  EventBus& events = h.events();
};

TEST_F(MakerCommands, DescribeRelaysPictureAndDecodedTags) {
  s.reply("/api/describe", 200, R"({"title":"Cat nap","tags":["cat"]})");
  std::string picture = quip::test::binary_picture();
  auto r = dispatcher.call(CommandCall::with_bytes("describe_image", picture, {{"x-tags", "caf%C3%A9%2C%20funny%20dog"}}));
  ASSERT_THAT(r, IsOk());
  ASSERT_TRUE(r.is_json());
  EXPECT_EQ(r.parsed(), json::parse(R"({"title":"Cat nap","tags":["cat"]})"));
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The stand-in's server percent-decodes header values; wire_test.cpp checks the sent form.
  EXPECT_EQ(seen[0].header("x-tags"), "café,funny+dog");
  EXPECT_EQ(seen[0].body, picture);
}

TEST_F(MakerCommands, DescribeWithoutTagsSendsAnEmptyList) {
  s.reply("/api/describe", 200, "[]");
  for (const char* value : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? "empty header" : "no header");
    Headers headers;
    if (value) headers.add("x-tags", value);
    auto r = dispatcher.call(CommandCall::with_bytes("describe_image", "pic", headers));
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(r.parsed(), json::array());
  }
  // Both reached the service (the empty header itself is checked on the wire in wire_test.cpp).
  EXPECT_EQ(s.seen().size(), 2u);
}

TEST_F(MakerCommands, FailuresAreTheirSentences) {
  s.reply("/api/describe", 500, R"({"error":"Too many pictures today"})");
  s.reply("/api/cut", 404, "<html></html>", "text/html");
  auto named = dispatcher.call(CommandCall::with_bytes("describe_image", "pic"));
  ASSERT_THAT(named, ErrorIs("Too many pictures today"));
  auto cut = dispatcher.call(CommandCall::with_bytes("sticker_cut", "png"));
  ASSERT_THAT(cut, ErrorIs("Couldn't cut that one out. Draw around it instead."));
}

TEST_F(MakerCommands, StickerCutAnswersBytes) {
  std::string cut_out("\x89PNG\r\n\x1a\n\0\0", 10);
  s.reply("/api/cut", 200, cut_out, "image/png");
  auto r = dispatcher.call(CommandCall::with_bytes("sticker_cut", quip::test::binary_picture()));
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(r.kind(), CommandResult::Kind::Bytes);
  EXPECT_EQ(r.data(), cut_out);
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Content-Type"), "image/png");
  EXPECT_EQ(seen[0].body, quip::test::binary_picture());
}

TEST_F(MakerCommands, JsonBodiesAreRefusedWithoutACall) {
  for (const char* name : {"describe_image", "sticker_cut"}) {
    SCOPED_TRACE(name);
    auto r = dispatcher.call(CommandCall::with_args(name, json::object()));
    ASSERT_THAT(r, ErrorIs("Expected raw bytes"));
  }
  EXPECT_TRUE(s.seen().empty());
}

TEST_F(MakerCommands, ManyCallsRunAtOnce) {
  // Each answer waits until all calls have reached the service: this only finishes when the
  // calls are served side by side, more of them than there are task workers.
  constexpr int kCalls = 6;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  s.on("/api/cut", [&](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == kCalls; });
    res.set_content("cut:" + req.body, "image/png");
  });
  std::vector<std::future<CommandResult>> calls;
  for (int i = 0; i < kCalls; ++i) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    calls.push_back(promise->get_future());
    ASSERT_TRUE(dispatcher.dispatch(CommandCall::with_bytes("sticker_cut", "p" + std::to_string(i)),
                                    [promise](CommandResult r) { promise->set_value(std::move(r)); }));
  }
  for (int i = 0; i < kCalls; ++i) {
    auto r = calls[i].get();
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(r.data(), "cut:p" + std::to_string(i));
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(arrived, kCalls);
}

}  // namespace
}  // namespace quip::app
