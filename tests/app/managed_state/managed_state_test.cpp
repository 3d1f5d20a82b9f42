// Start-up's managed state: every state a command may ask for is registered, the stealer's and
// the Zephora sign-in empty, and a command of each area finds its state.
#include <gtest/gtest.h>

#include "commands/managed_state.h"
#include "commands/register_all.h"
#include "seeing/seeing_state.h"
#include "steal/steal_state.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"
#include "zephora/session.h"

using quip::test::IsOk;

namespace quip::app {
namespace {

TEST(ManagedState, EveryStateIsRegisteredEmptyAndFoundByItsCommands) {
  // Start-up registers the library itself, so the harness leaves it to register_managed_state.
  test::HarnessOptions options;
  options.manage_library = false;
  test::CommandHarness h({register_all}, std::move(options));
  AppHandle& app = h.app();

  auto registered = register_managed_state(app, h.library().shared_state());
  ASSERT_THAT(registered, IsOk());

  ASSERT_NE(app.find_state<quip::AppState>(), nullptr);
  auto zephora = app.find_state<zephora::ZephoraSession>();
  ASSERT_NE(zephora, nullptr);
  EXPECT_FALSE(zephora->signed_in());
  auto steal = app.find_state<steal::Steal>();
  ASSERT_NE(steal, nullptr);
  EXPECT_FALSE(steal->loaded.has_value());
  auto seeing = app.find_state<seeing::Seeing>();
  ASSERT_NE(seeing, nullptr);
  // The seeing thread holds the other reference.
  EXPECT_GE(seeing.use_count(), 3);

  // Commands that read the managed state (at once on the main thread, or as a task) answer
  // rather than missing their state.
  for (const char* name : {"search_status", "steal_status", "zephora_forget"}) {
    SCOPED_TRACE(name);
    auto answer = h.call(name);
    EXPECT_NE(answer.kind(), CommandResult::Kind::Error) << answer.error();
  }
}

}  // namespace
}  // namespace quip::app
