// The library-maintenance commands through the real dispatcher: argument keys, answers in
// their JSON forms, `library-progress` events, and the error sentences passed through.
#include <gtest/gtest.h>

#include <mutex>

#include "dispatch/dispatcher.h"
#include "library/pointer_file.h"
#include "platform/fake_platform.h"
#include "store/library.h"
#include "support/temp_dir.h"

namespace quip::app {
// Drives the library commands by name against a fresh app state in an isolated folder, with a fake
// platform under the app handle. The fixture builds state, platform, task runtime, event bus and
// app handle in that order, then registers the commands on the dispatcher, so a test only passes a
// name with JSON arguments and compares the text that comes back. Events published during a call
// are copied into a list guarded by a mutex, and tests read a snapshot of it afterwards.
void register_library_commands(Dispatcher& dispatcher);
namespace {

namespace fs = std::filesystem;

class LibraryCommands : public ::testing::Test {
 protected:
  // The order follows the references: the runtime takes the main thread, the app handle takes
  // platform, events and runtime, and the dispatcher takes the app handle.
  void SetUp() override {
    auto opened = quip::open_app_state(env_.data_home() / "app");
    ASSERT_TRUE(opened.ok()) << opened.error();
    state_ = std::move(opened).value();
    platform_ = std::make_unique<FakePlatform>(env_.data_home() / "app");
    main_ = std::make_unique<QueueMainThread>();
    runtime_ = std::make_unique<TaskRuntime>(*main_, 2, 8);
    events_ = std::make_unique<EventBus>();
    events_->subscribe([this](std::string_view name, const json& payload, EventTarget) {
      std::lock_guard lock(mu_);
      seen_.emplace_back(std::string(name), payload);
      return quip::ok_status();
    });
    app_ = std::make_unique<AppHandle>(*platform_, *events_, *runtime_);
    app_->manage(state_);
    dispatcher_ = std::make_unique<Dispatcher>(*app_);
    register_library_commands(*dispatcher_);
  }
  // The runtime goes before the main thread it refers to. Doing this here also matters because mu_
  // and seen_ are declared last and so destroyed first, while the subscriber uses both.
  void TearDown() override {
    dispatcher_.reset();
    runtime_.reset();
    main_.reset();
  }
  CommandResult call(const std::string& name, json args = json::object()) {
    return dispatcher_->call(CommandCall::with_args(name, std::move(args)));
  }
  // Returns a copy, so a caller can loop over it without holding the lock.
  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  quip::test::IsolatedEnv env_;
  std::shared_ptr<quip::AppState> state_;
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<QueueMainThread> main_;
  std::unique_ptr<TaskRuntime> runtime_;
  std::unique_ptr<EventBus> events_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::mutex mu_;
  std::vector<std::pair<std::string, json>> seen_;
};

TEST_F(LibraryCommands, InfoAndReset) {
  auto info = call("library_info");
  ASSERT_TRUE(info.ok()) << info.error();
  // The text is compared whole, which fixes the key order too; dump() quotes and escapes the path
  // as JSON.
  EXPECT_EQ(info.json_body(), "{\"isDefault\":true,\"path\":" + json(state_->library_dir.string()).dump() + "}");
  auto reset = call("library_reset");
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(reset.json_body(), "null");
  // The default folder is recorded by having no pointer file at all.
  EXPECT_FALSE(fs::exists(state_->default_library_dir / quip::library::kPointerFileName));
}

TEST_F(LibraryCommands, BackupInspectRestoreMove) {
  const fs::path dest = env_.root() / "backup.zip";
  auto backup = call("library_backup", {{"dest", dest.string()}});
  ASSERT_TRUE(backup.ok()) << backup.error();
  EXPECT_EQ(backup.json_body(), "null");
  bool progress = false;
  for (const auto& [name, payload] : events()) {
    EXPECT_NE(name, "library-changed");
    if (name == "library-progress") {
      progress = true;
      // No meme was added, so the total is 1 and each progress event must read 1 of 1.
      EXPECT_EQ(payload.dump(), "{\"done\":1,\"total\":1}");
    }
  }
  // Without this flag the loop above would also pass when no event came.
  EXPECT_TRUE(progress);

  auto inspect = call("library_inspect", {{"path", dest.string()}});
  ASSERT_TRUE(inspect.ok()) << inspect.error();
  // rfind with position 0 tests only the start of the text, since the time after createdAt differs
  // on each run.
  EXPECT_EQ(inspect.json_body().rfind("{\"memes\":0,\"createdAt\":", 0), 0u) << inspect.json_body();

  auto restore = call("library_restore", {{"path", dest.string()}});
  ASSERT_TRUE(restore.ok()) << restore.error();
  const std::string folder = restore.parsed().get<std::string>();
  EXPECT_TRUE(fs::exists(fs::path(folder) / "jestfolio.db"));

  auto move = call("library_move", {{"to", (env_.root() / "moved").string()}});
  ASSERT_TRUE(move.ok()) << move.error();
  // The first move fills a new folder and answers false; the second finds a library already there
  // and answers true.
  EXPECT_EQ(move.json_body(), "false");
  auto again = call("library_move", {{"to", (env_.root() / "moved").string()}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.json_body(), "true");
}

TEST_F(LibraryCommands, ErrorsPassThrough) {
  auto missing = call("library_inspect", {{"path", (env_.root() / "none.zip").string()}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto text = env_.root() / "plain.txt";
  // The file exists, so the refusal comes from its content and not from a failed open.
  quip::test::write_file(text, "text");
  auto not_backup = call("library_restore", {{"path", text.string()}});
  ASSERT_FALSE(not_backup.ok());
  EXPECT_EQ(not_backup.error(), "That isn't a Quipstack backup.");
  auto no_arg = call("library_backup");
  EXPECT_FALSE(no_arg.ok());
}

TEST_F(LibraryCommands, JestfolioAbsent) {
  auto status = call("jestfolio_library");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.json_body(), "{\"found\":false,\"importedAt\":null}");
  auto import = call("import_jestfolio");
  ASSERT_FALSE(import.ok());
  EXPECT_EQ(import.error(), "There's no Jestfolio library on this computer.");
  for (const auto& [name, payload] : events()) EXPECT_NE(name, "library-changed");
}

TEST_F(LibraryCommands, MoveOnlyIntoAFolderPickedInTheDialog) {
  platform_->set_folders_allowed(false);
  const fs::path to = env_.root() / "elsewhere";
  auto move = call("library_move", {{"to", to.string()}});
  ASSERT_FALSE(move.ok());
  EXPECT_EQ(move.error(), "Choose the folder in the folder dialog first.");
  // The refusal comes before the target folder is made.
  EXPECT_FALSE(fs::exists(to));
  platform_->set_folders_allowed(true);
  // The same argument now passes, so the dialog permission alone decided the first answer.
  EXPECT_TRUE(call("library_move", {{"to", to.string()}}).ok());
}

}  // namespace
}  // namespace quip::app
