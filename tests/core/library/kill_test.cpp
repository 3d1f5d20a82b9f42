// A helper process killed (SIGKILL) at progress points of a backup, a restore and a move:
// afterwards the destination holds nothing or a complete result, the pointer file is unchanged
// unless the work finished, and no final name holds a truncated file.
#include <gtest/gtest.h>

#include "library/backup.h"
#include "library/leftovers.h"
#include "library/scratch.h"
#include "library/pointer_file.h"
#include "library_test_util.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "support/library_fixture.h"
#include "util/clock.h"
#include "util/sha256.h"

#include "util/json.h"

namespace quip::library {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::run_shell;

constexpr int kFiles = 40;

std::string content_of(int i) { return "content " + std::to_string(i) + std::string(20000 + i * 97, 'k'); }

void fill(quip::test::TempLibrary& lib) {
  for (int i = 0; i < kFiles; ++i)
    quip::test::add_meme(lib, quip::test::MemeSpec().with_content(content_of(i)).with_file());
}

int run_helper(const std::string& op, const fs::path& app_data, const fs::path& arg, int kill_at) {
  auto [rc, out] = run_shell(std::string(QUIP_KILL_HELPER) + " " + op + " " + quoted(app_data) + " " +
                             quoted(arg) + " " + std::to_string(kill_at));
  return rc;
}

// Every file under `folder` whose name is final (no .part) must be whole: media files equal the
// content their digest names.
void expect_no_truncated_file(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder / "media")) return;
  for (auto& e : fs::recursive_directory_iterator(folder / "media", ec)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.size() > 5 && name.substr(name.size() - 5) == ".part") continue;
    const std::string sha = name.substr(0, 64);
    EXPECT_EQ(sha256_hex(quip::test::read_file(e.path())), sha) << e.path();
  }
}

TEST(KillAtProgress, Backup) {
  quip::test::TempLibrary lib;
  fill(lib);
  const fs::path app = lib.state().default_library_dir;
  const fs::path dest = lib.env().root() / "out.zip";
  for (int kill_at : {1, 2, 12, 32, kFiles + 1}) {
    SCOPED_TRACE(kill_at);
    EXPECT_NE(run_helper("backup", app, dest, kill_at), 0);
    EXPECT_FALSE(fs::exists(dest));
  }
  ASSERT_EQ(run_helper("backup", app, dest, 0), 0);
  auto [rc, out] = run_shell("unzip -t " + quoted(dest));
  EXPECT_EQ(rc, 0) << out;
  // The next backup took away what the killed ones left.
  EXPECT_FALSE(fs::exists(backup_part_path(dest)));
  EXPECT_TRUE(fs::is_empty(scratch_dir(app)));
}

// A backup killed midway leaves its database copy and a partial archive, which the next start
// removes; a file a backup of this run is writing is left alone.
TEST(KillAtProgress, BackupLeftoversGoAtTheNextStart) {
  quip::test::TempLibrary lib;
  fill(lib);
  const fs::path app = lib.state().default_library_dir;
  const fs::path dest = lib.env().root() / "elsewhere" / "out.zip";
  fs::create_directories(dest.parent_path());
  for (int kill_at : {1, 12}) {
    SCOPED_TRACE(kill_at);
    EXPECT_NE(run_helper("backup", app, dest, kill_at), 0);
    EXPECT_TRUE(fs::exists(backup_part_path(dest)));
    EXPECT_FALSE(fs::is_empty(scratch_dir(app)));
    EXPECT_FALSE(fs::exists(lib.work_dir()));
    const int64_t started = now_ms() + 1;
    quip::test::write_file(scratch_dir(app) / kBackupScratchName, "a backup of this run");
    fs::last_write_time(scratch_dir(app) / kBackupScratchName, fs::file_time_type::clock::now() + std::chrono::hours(1));
    const LeftoverCount count = clean_leftovers(lib.state(), started);
    EXPECT_GE(count.scratch_files, 1u);
    EXPECT_FALSE(fs::exists(backup_part_path(dest)));
    ASSERT_TRUE(fs::exists(scratch_dir(app) / kBackupScratchName));
    fs::remove(scratch_dir(app) / kBackupScratchName);
    EXPECT_TRUE(fs::is_empty(scratch_dir(app)));
    EXPECT_FALSE(fs::exists(dest));
  }
}

TEST(KillAtProgress, Restore) {
  quip::test::TempLibrary lib;
  fill(lib);
  const fs::path app = lib.state().default_library_dir;
  const fs::path archive = lib.env().root() / "b.zip";
  ASSERT_EQ(run_helper("backup", app, archive, 0), 0);
  for (int kill_at : {1, 11, 31, kFiles + 2}) {
    SCOPED_TRACE(kill_at);
    EXPECT_NE(run_helper("restore", app, archive, kill_at), 0);
    EXPECT_FALSE(fs::exists(app / kPointerFileName));
  }
  auto restored_folders = [&] {
    std::vector<fs::path> found;
    for (auto& e : fs::directory_iterator(app))
      if (e.path().filename().string().rfind("library-restored-", 0) == 0) found.push_back(e.path());
    return found;
  };
  // Each restore removed what the killed one before it left: one half-filled folder is left.
  ASSERT_EQ(restored_folders().size(), 1u);
  EXPECT_TRUE(fs::exists(restored_folders()[0] / kUnfinishedMarker));
  for (const fs::path& f : restored_folders()) expect_no_truncated_file(f);
  ASSERT_EQ(run_helper("restore", app, archive, 0), 0);
  ASSERT_EQ(restored_folders().size(), 1u) << "the half-filled one went, the new one is complete";
  EXPECT_FALSE(fs::exists(restored_folders()[0] / kUnfinishedMarker));
  const std::string pointer = quip::test::read_file(app / kPointerFileName);
  const fs::path restored = nlohmann::json::parse(pointer)["path"].get<std::string>();
  EXPECT_TRUE(fs::exists(restored / kDatabaseFileName));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_TRUE(fs::exists(media_path(restored / "media", sha256_hex(content_of(i)), "png")));
}

TEST(KillAtProgress, Move) {
  quip::test::TempLibrary lib;
  fill(lib);
  const fs::path app = lib.state().default_library_dir;
  const fs::path target = lib.env().root() / "moved";
  for (int kill_at : {1, 11, 31}) {
    SCOPED_TRACE(kill_at);
    EXPECT_NE(run_helper("move", app, target, kill_at), 0);
    EXPECT_FALSE(fs::exists(app / kPointerFileName));
    EXPECT_FALSE(fs::exists(target / kDatabaseFileName));
    expect_no_truncated_file(target);
  }
  // Killed after the database copy, before the pointer: the copy is complete, and running the
  // move again takes the target over.
  EXPECT_NE(run_helper("move", app, target, kFiles + 1), 0);
  EXPECT_FALSE(fs::exists(app / kPointerFileName));
  EXPECT_TRUE(fs::exists(target / kDatabaseFileName));
  ASSERT_EQ(run_helper("move", app, target, 0), 0);
  EXPECT_TRUE(fs::exists(target / kDatabaseFileName));
  EXPECT_TRUE(fs::exists(app / kPointerFileName));
  expect_no_truncated_file(target);
}

}  // namespace
}  // namespace quip::library
