// The search_visual command through the dispatcher: its argument, the models folder, the
// managed state it needs, and the JSON answer.
#include <gtest/gtest.h>

#include "commands/seeing/register.h"
#include "search_fixture.h"
#include "seeing/seeing_state.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

// Sends search_visual through the dispatcher, first with arguments or surroundings that make it
// fail, then with a fake text encoder and stored vectors. The command needs a managed Seeing
// object, so tests register one before expecting an answer. They keep a shared pointer to it where
// they inspect what the command left behind.
class SearchVisualCommand : public ::testing::Test {
 protected:
  CommandResult call(json args) { return h.call("search_visual", std::move(args)); }

  test::CommandHarness h{{register_seeing_commands}};
  quip::test::TempLibrary& lib = h.library();
  FakePlatform& platform = h.platform();
  AppHandle& app = h.app();
};

// The argument is checked before the state: with no Seeing managed yet, a missing or numeric query
// is still reported as a query error.
TEST_F(SearchVisualCommand, ArgumentAndStateFailures) {
  auto no_query = call(json::object());
  ASSERT_FALSE(no_query.ok());
  EXPECT_NE(no_query.error().find("query"), std::string::npos) << no_query.error();
  auto number = call({{"query", 5}});
  ASSERT_FALSE(number.ok());
  EXPECT_NE(number.error().find("query"), std::string::npos) << number.error();

  auto no_seeing = call({{"query", "cat"}});
  ASSERT_THAT(no_seeing, ErrorIs(AppHandle::missing_state_text("search_visual")));

  app.manage(std::make_shared<quip::seeing::Seeing>());
  platform.set_data_dir_error("The data folder is gone.");
  auto no_folder = call({{"query", "cat"}});
  ASSERT_THAT(no_folder, ErrorIs("The data folder is gone."));
}

TEST_F(SearchVisualCommand, AnswersTheHitsAsJson) {
  auto seeing = std::make_shared<quip::seeing::Seeing>();
  app.manage(seeing);
  // Without the model files: an empty list, nothing loaded.
  auto empty = call({{"query", "cat"}});
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ(empty.json_body(), "[]");
  EXPECT_FALSE(seeing->last_query);

  quip::seeing::test::fill_search_models(lib.dir() / "models");
  quip::seeing::test::FakeEncoder* encoder = nullptr;
  // The call points encoder at the fake inside the model, so its runs can be counted afterwards.
  seeing->text_model = quip::seeing::test::fake_text_model(encoder);
  const std::string id = quip::test::add_meme(lib, quip::test::MemeSpec{}.with_sha(std::string(64, 'a')).with_id("meme-1"));
  quip::test::add_meme(lib, quip::test::MemeSpec{}.with_sha(std::string(64, 'b')));
  quip::test::add_meme(lib, quip::test::MemeSpec{}.with_sha(std::string(64, 'c')));
  // The first component acts as the score. Only 0.3 is returned; 0.12 and 0.1 are too weak to
  // count as hits.
  quip::seeing::test::add_seen(lib.db(), std::string(64, 'a'), {0.3f, 0, 0});
  quip::seeing::test::add_seen(lib.db(), std::string(64, 'b'), {0.1f, 0, 0});
  quip::seeing::test::add_seen(lib.db(), std::string(64, 'c'), {0.12f, 0, 0});
  auto hits = call({{"query", "  Cat "}});
  ASSERT_THAT(hits, IsOk());
  EXPECT_EQ(hits.json_body(), R"([{"id":"meme-1","score":0.3}])");
  EXPECT_EQ(encoder->runs(), 1);
  // The query is trimmed and lowercased before it is encoded and remembered: "  Cat " becomes
  // "cat".
  EXPECT_EQ(seeing->last_query->text, "cat");
}

}  // namespace
}  // namespace quip::app
