// The library-maintenance commands through the real dispatcher: argument keys, answers in
// their JSON forms, `library-progress` events, and the error sentences passed through.
#include <gtest/gtest.h>

#include "commands/library_maintenance/register.h"
#include "library/pointer_file.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

namespace fs = std::filesystem;

// Calls go by command name through the harness's dispatcher, so argument keys and JSON answers are
// tested together with the work itself.
class LibraryCommands : public ::testing::Test {
 protected:
  CommandResult call(const std::string& name, json args = json::object()) { return h_.call(name, std::move(args)); }
  std::vector<std::pair<std::string, json>> events() { return h_.events_seen(); }
  const fs::path& root() { return h_.library().env().root(); }

  test::CommandHarness h_{{register_library_maintenance_commands}};
  // Declared after h_ because it is taken from it; it gives the tests the library paths to compare
  // answers with.
  quip::AppState* state_ = &h_.state();
};

TEST_F(LibraryCommands, InfoAndReset) {
  auto info = call("library_info");
  ASSERT_THAT(info, IsOk());
  // Compared as text, so the order of the keys counts too. dump() quotes and escapes the path just
  // as the answer must.
  EXPECT_EQ(info.json_body(), "{\"isDefault\":true,\"path\":" + json(state_->library_dir.string()).dump() + "}");
  // The library is already at its default place, and resetting it still succeeds and leaves no
  // pointer file.
  auto reset = call("library_reset");
  ASSERT_THAT(reset, IsOk());
  EXPECT_EQ(reset.json_body(), "null");
  EXPECT_FALSE(fs::exists(state_->default_library_dir / quip::library::kPointerFileName));
}

TEST_F(LibraryCommands, BackupInspectRestoreMove) {
  const fs::path dest = root() / "backup.zip";
  auto backup = call("library_backup", {{"dest", dest.string()}});
  ASSERT_THAT(backup, IsOk());
  EXPECT_EQ(backup.json_body(), "null");
  // Without this flag the loop would also pass if no progress event came at all.
  bool progress = false;
  for (const auto& [name, payload] : events()) {
    // A backup only reads the library, so it must not announce a change.
    EXPECT_NE(name, "library-changed");
    if (name == "library-progress") {
      progress = true;
      EXPECT_EQ(payload.dump(), "{\"done\":1,\"total\":1}");
    }
  }
  EXPECT_TRUE(progress);

  auto inspect = call("library_inspect", {{"path", dest.string()}});
  ASSERT_THAT(inspect, IsOk());
  // Only the start is compared, because the creation time that follows differs from run to run.
  EXPECT_EQ(inspect.json_body().rfind("{\"memes\":0,\"createdAt\":", 0), 0u) << inspect.json_body();

  auto restore = call("library_restore", {{"path", dest.string()}});
  ASSERT_THAT(restore, IsOk());
  // The answer is a JSON string, so it is parsed to get the bare path of the restored folder.
  const std::string folder = restore.parsed().get<std::string>();
  EXPECT_TRUE(fs::exists(fs::path(folder) / "jestfolio.db"));

  auto move = call("library_move", {{"to", (root() / "moved").string()}});
  ASSERT_THAT(move, IsOk());
  EXPECT_EQ(move.json_body(), "false");
  // The same target a second time is no error: the first move answers false, and naming that
  // folder again answers true.
  auto again = call("library_move", {{"to", (root() / "moved").string()}});
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again.json_body(), "true");
}

TEST_F(LibraryCommands, ErrorsPassThrough) {
  auto missing = call("library_inspect", {{"path", (root() / "none.zip").string()}});
  ASSERT_THAT(missing, ErrorIs("No such file or directory"));
  auto text = root() / "plain.txt";
  quip::test::write_file(text, "text");
  auto not_backup = call("library_restore", {{"path", text.string()}});
  ASSERT_THAT(not_backup, ErrorIs("That isn't a Quipstack backup."));
  // The required "dest" is left out. Only the failure is checked, not its wording.
  auto no_arg = call("library_backup");
  EXPECT_FALSE(no_arg.ok());
}

TEST_F(LibraryCommands, JestfolioAbsent) {
  auto status = call("jestfolio_library");
  ASSERT_THAT(status, IsOk());
  EXPECT_EQ(status.json_body(), "{\"found\":false,\"importedAt\":null}");
  auto import = call("import_jestfolio");
  ASSERT_THAT(import, ErrorIs("There's no Jestfolio library on this computer."));
  // The refused import touched nothing, so no change may be announced.
  for (const auto& [name, payload] : events()) EXPECT_NE(name, "library-changed");
}

TEST_F(LibraryCommands, MoveOnlyIntoAFolderPickedInTheDialog) {
  h_.platform().set_folders_allowed(false);
  const fs::path to = root() / "elsewhere";
  auto move = call("library_move", {{"to", to.string()}});
  ASSERT_THAT(move, ErrorIs("Choose the folder in the folder dialog first."));
  // The refusal has to come before any folder is created, or a rejected path would still leave a
  // trace on disk.
  EXPECT_FALSE(fs::exists(to));
  // The same path then goes through, which shows that the dialog's permission was the only thing
  // in the way.
  h_.platform().set_folders_allowed(true);
  EXPECT_THAT(call("library_move", {{"to", to.string()}}), IsOk());
}

}  // namespace
}  // namespace quip::app
