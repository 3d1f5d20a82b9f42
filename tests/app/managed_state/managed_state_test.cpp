// Start-up's managed state: every state a command may ask for is registered, the stealer's and
// the Zephora sign-in empty, and a command of each area finds its state.
#include <gtest/gtest.h>

#include "commands/managed_state.h"
#include "commands/register_all.h"
#include "dispatch/dispatcher.h"
#include "dispatch/task_runtime.h"
#include "platform/fake_platform.h"
#include "seeing/seeing_state.h"
#include "steal/steal_state.h"
#include "store/library.h"
#include "support/temp_dir.h"
#include "zephora/session.h"

namespace quip::app {
namespace {

TEST(ManagedState, EveryStateIsRegisteredEmptyAndFoundByItsCommands) {
  test::IsolatedEnv env;
  auto opened = quip::open_app_state(env.data_home() / "quipstack");
  ASSERT_TRUE(opened.ok()) << opened.error();
  FakePlatform platform(env.data_home() / "quipstack");
  QueueMainThread main_thread;
  TaskRuntime runtime(main_thread);
  EventBus events;
  AppHandle app(platform, events, runtime);

  auto registered = register_managed_state(app, *opened);
  ASSERT_TRUE(registered.ok()) << registered.error();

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

  // Commands that run at once on the main thread answer rather than missing their state.
  Dispatcher dispatcher(app);
  register_all(dispatcher);
  for (const char* name : {"search_status", "steal_status", "zephora_forget"}) {
    SCOPED_TRACE(name);
    auto answer = dispatcher.call(CommandCall::with_args(name, nlohmann::json::object()));
    EXPECT_NE(answer.kind(), CommandResult::Kind::Error) << answer.error();
  }
}

}  // namespace
}  // namespace quip::app
