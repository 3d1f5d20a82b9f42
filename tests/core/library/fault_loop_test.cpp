// Backup, restore, move, the Jestfolio import and the ZIP writer failed at each of their file
// and database steps in turn (the fault loop of tests/support): after every failure nothing
// half-done is left where the user or the next start would take it for whole, and the same
// operation run again succeeds.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <memory>

#include "library/backup.h"
#include "library/inspect.h"
#include "library/jestfolio_import.h"
#include "library/move.h"
#include "library/pointer_file.h"
#include "library/restore.h"
#include "library/scratch.h"
#include "library/zip_reader.h"
#include "library/zip_writer.h"
#include "library_test_util.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "support/fault_loop.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::IsOk;

namespace quip::library {
namespace {

namespace fs = std::filesystem;

// The library's scratch folder holds nothing (or was never made).
bool scratch_empty(quip::test::TempLibrary& lib) {
  // The existence test has to come first, because is_empty throws for a path that does not exist.
  const fs::path dir = scratch_dir(lib.dir());
  return !fs::exists(dir) || fs::is_empty(dir);
}
using quip::test::FaultLoop;
using quip::test::FaultLoopResult;
using quip::test::run_fault_loop;
using test::kDay;

// Used both to fill the libraries and to check the counts, so the two cannot drift apart.
constexpr int kMemes = 3;

// A library of a few memes, each with its file and a thumbnail.
std::unique_ptr<quip::test::TempLibrary> filled_library() {
  auto lib = std::make_unique<quip::test::TempLibrary>();
  for (int i = 0; i < kMemes; ++i) {
    // Each meme gets its own letter, so the contents and their hashes differ. The Restore test
    // builds the same strings again to find and compare the files, so a change here has to be made
    // there too.
    const std::string content = "meme-" + std::to_string(i) + std::string(3000, char('a' + i));
    quip::test::add_meme(*lib, quip::test::MemeSpec().with_content(content).with_file().with_tags({"t"}));
    // A thumbnail is filed under the hash of the meme's content, not of its own bytes.
    quip::test::write_file(thumb_path(lib->thumbs_dir(), sha256_hex(content)), "thumb-" + std::to_string(i));
  }
  return lib;
}

// Files under `dir` whose name ends in `suffix`, as text for a message (empty when none).
std::string files_ending(const fs::path& dir, const std::string& suffix) {
  std::string out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  // With the error code overloads a folder that cannot be read ends the walk instead of throwing,
  // and what was found so far is returned.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test keeps the subtraction from wrapping below zero on short names. For
    // "x.png.part" and ".part" the comparison starts at 10 - 5 = 5.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      out += it->path().string() + " ";
    }
  }
  return out;
}

// An empty answer means that there is no pointer file, so the default library is the one in use.
std::string pointer_text(quip::test::TempLibrary& lib) {
  const fs::path p = lib.state().default_library_dir / kPointerFileName;
  return fs::exists(p) ? quip::test::read_file(p) : "";
}

// Checks both halves of "untouched": the rows are all still there, and no pointer leads the next
// start to another folder.
void expect_library_untouched(quip::test::TempLibrary& lib, const std::string& where) {
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes"), kMemes) << where;
  EXPECT_EQ(pointer_text(lib), "") << where;
}

TEST(FaultLoops, Backup) {
  std::unique_ptr<quip::test::TempLibrary> lib;
  fs::path dest;
  FaultLoop loop;
  // Assigning lib drops the library of the round before, so leftovers of one failure cannot hide
  // or cause another. The variables live outside the lambdas because operation and checks must see
  // the same library.
  loop.setup = [&] {
    lib = filled_library();
    dest = lib->env().root() / "out.zip";
  };
  loop.operation = [&]() -> Status {
    test::ProgressLog log;
    auto progress = log.make();
    return write_backup(lib->db(), lib->dir(), dest, progress);
  };
  loop.nothing_half_done = [&](const std::string& where) {
    // The destination is as it was, and the failed run took away its partial archive and its
    // database copy.
    EXPECT_FALSE(fs::exists(dest)) << where;
    EXPECT_EQ(files_ending(dest.parent_path(), ".part"), "") << where;
    EXPECT_TRUE(scratch_empty(*lib)) << where;
    expect_library_untouched(*lib, where);
  };
  loop.done = [&](const std::string& where) {
    // Reads the archive back through the library's own inspection, so a file that merely exists is
    // not enough.
    auto summary = inspect_backup(dest);
    ASSERT_THAT(summary, IsOk()) << where << ": " << summary.error();
    EXPECT_EQ(summary->memes, kMemes) << where;
    EXPECT_EQ(files_ending(dest.parent_path(), ".part"), "") << where;
    EXPECT_TRUE(scratch_empty(*lib)) << where;
    EXPECT_FALSE(fs::exists(lib->work_dir())) << where;
  };
  const FaultLoopResult r = run_fault_loop(loop);
  // If no fault were injected, the failure checks would never run and the test would pass emptily;
  // the bound shows that many steps were really failed.
  EXPECT_GT(r.failed_runs, 10);
}

TEST(FaultLoops, Restore) {
  // One backup for every round: restoring only reads it.
  auto source = filled_library();
  const fs::path backup = source->env().root() / "saved.zip";
  {
    test::ProgressLog log;
    auto progress = log.make();
    // Made before the fault loop starts, so no injected fault can touch it.
    ASSERT_THAT(write_backup(source->db(), source->dir(), backup, progress), IsOk());
  }
  std::unique_ptr<quip::test::TempLibrary> lib;
  // Starts as an empty path and is overwritten by each run of the operation; the final check reads
  // the folder from here.
  Result<fs::path> restored = fs::path();
  FaultLoop loop;
  // The library in use is left empty on purpose: 0 memes there cannot be confused with the 3 in
  // the backup.
  loop.setup = [&] { lib = std::make_unique<quip::test::TempLibrary>(); };
  loop.operation = [&]() -> Status {
    test::ProgressLog log;
    auto progress = log.make();
    restored = restore_library(backup, lib->dir(), lib->state().default_library_dir, progress, kDay);
    if (!restored.ok()) return error(restored.error());
    return ok_status();
  };
  loop.nothing_half_done = [&](const std::string& where) {
    // The next start still opens the library in use.
    EXPECT_EQ(pointer_text(*lib), "") << where;
    EXPECT_EQ(lib->count("SELECT COUNT(*) FROM memes"), 0) << where;
  };
  loop.done = [&](const std::string& where) {
    ASSERT_THAT(restored, IsOk()) << where;
    // The expected text is put together without JSON escaping, which matches as long as the
    // temporary path has no quote or backslash.
    EXPECT_EQ(pointer_text(*lib), "{\"path\":\"" + restored->string() + "\"}") << where;
    EXPECT_THAT(check_library_database(*restored / kDatabaseFileName), IsOk()) << where;
    for (int i = 0; i < kMemes; ++i) {
      const std::string content = "meme-" + std::to_string(i) + std::string(3000, char('a' + i));
      // Looks each file up by the hash of its content and compares the bytes, so a file that is
      // missing, cut short or swapped fails.
      EXPECT_EQ(quip::test::read_file(media_path(*restored / "media", sha256_hex(content), "png")), content) << where;
    }
    EXPECT_EQ(files_ending(*restored, ".part"), "") << where;
  };
  const FaultLoopResult r = run_fault_loop(loop);
  EXPECT_GT(r.failed_runs, 10);
}

TEST(FaultLoops, Move) {
  std::unique_ptr<quip::test::TempLibrary> lib;
  fs::path target;
  FaultLoop loop;
  loop.setup = [&] {
    lib = filled_library();
    // The target does not exist yet, so each round does the full copy and not just the switch to a
    // library already there.
    target = lib->env().root() / "moved";
  };
  loop.operation = [&]() -> Status {
    test::ProgressLog log;
    auto progress = log.make();
    auto moved = move_library(target, lib->dir(), lib->state().default_library_dir, lib->db(), progress);
    // The value of a successful move is dropped; the loop only needs to know whether it failed,
    // and with which text.
    if (!moved.ok()) return error(moved.error());
    return ok_status();
  };
  loop.nothing_half_done = [&](const std::string& where) {
    // A database under the final name in the target is a whole library (a later move only
    // switches to it); a part of one never is.
    if (fs::exists(target / kDatabaseFileName)) {
      EXPECT_THAT(check_library_database(target / kDatabaseFileName), IsOk()) << where;
      EXPECT_EQ(files_ending(target, ".part"), "") << where;
    }
    // This holds even when the target is already whole: a move that failed before its last step
    // must leave the pointer unwritten, so the old library stays in use.
    expect_library_untouched(*lib, where);
  };
  loop.done = [&](const std::string& where) {
    EXPECT_EQ(pointer_text(*lib), "{\"path\":\"" + target.string() + "\"}") << where;
    EXPECT_THAT(check_library_database(target / kDatabaseFileName), IsOk()) << where;
    EXPECT_EQ(files_ending(target, ".part"), "") << where;
    // The count is taken through the old database, so a finished move leaves the source rows in
    // place.
    EXPECT_EQ(lib->count("SELECT COUNT(*) FROM memes"), kMemes) << where;
  };
  const FaultLoopResult r = run_fault_loop(loop);
  EXPECT_GT(r.failed_runs, 10);
}

TEST(FaultLoops, JestfolioImport) {
  std::unique_ptr<quip::test::TempLibrary> lib;
  fs::path old_dir;
  FaultLoop loop;
  loop.setup = [&] {
    lib = std::make_unique<quip::test::TempLibrary>();
    // The old library is a sibling of the default one. The import is given only the state and the
    // default folder, so it has to find this place from there.
    old_dir = lib->state().default_library_dir.parent_path() / kJestfolioIdentifier;
    fs::create_directories(old_dir);
    {
      auto made = open_library_db(old_dir);  // Jestfolio's tables are named as ours
      // A failed ASSERT inside a lambda leaves only the lambda, not the test.
      ASSERT_THAT(made, IsOk());
      // The lock and then the database handle are released at the end of this block, before the
      // import reads the folder.
      auto& db = **made;
      auto lock = db.lock();
      for (int i = 0; i < kMemes; ++i) {
        const std::string content = "old-" + std::to_string(i);
        const std::string sha = sha256_hex(content);
        // The file goes where the row's sha256 and ext will lead, so the import can find it from
        // the row alone.
        quip::test::write_file(media_path(old_dir / "media", sha, "png"), content);
        ASSERT_THAT(db.exec("INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, slug, favorite, use_count, "
                            "created_at, updated_at) VALUES ('old-" + std::to_string(i) + "', '" + sha +
                            "', 'image', 'image/png', 'png', " + std::to_string(content.size()) +
                            ", 'old', '', 0, 0, 1000, 1000)"), IsOk());
      }
    }
  };
  loop.operation = [&]() -> Status {
    auto counts = import_jestfolio(lib->state(), lib->state().default_library_dir);
    if (!counts.ok()) return error(counts.error());
    return ok_status();
  };
  loop.nothing_half_done = [&](const std::string& where) {
    // Rows arrive all together or not at all: a failure after the first of the three memes must
    // not show as a count of 1.
    EXPECT_EQ(lib->count("SELECT COUNT(*) FROM memes"), 0) << where;
    EXPECT_TRUE(scratch_empty(*lib)) << where << ": no copy, part file or journal is left";
    EXPECT_FALSE(fs::exists(lib->work_dir())) << where;
    EXPECT_EQ(files_ending(lib->media_dir(), ".part"), "") << where;
  };
  loop.done = [&](const std::string& where) {
    EXPECT_EQ(lib->count("SELECT COUNT(*) FROM memes"), kMemes) << where;
    for (int i = 0; i < kMemes; ++i) {
      const std::string content = "old-" + std::to_string(i);
      // The files must now be in the current library's own media folder, under the same hashes.
      EXPECT_EQ(quip::test::read_file(media_path(lib->media_dir(), sha256_hex(content), "png")), content) << where;
    }
    EXPECT_TRUE(scratch_empty(*lib)) << where << ": no copy, part file or journal is left";
    EXPECT_FALSE(fs::exists(lib->work_dir())) << where;
    EXPECT_EQ(files_ending(lib->media_dir(), ".part"), "") << where;
  };
  const FaultLoopResult r = run_fault_loop(loop);
  EXPECT_GT(r.failed_runs, 5);
}

TEST(FaultLoops, ZipWriterReportsEveryFailedStep) {
  // The writer alone: any failed write or fsync is its answer, never a quiet success.
  quip::test::TempDir dir;
  const fs::path zip = dir / "w.zip";
  const std::string big(40000, 'z');  // several buffers' worth
  FaultLoop loop;
  // Only these two kinds of step are failed, because for them the writer has no excuse to carry
  // on.
  loop.steps = {quip::test::FaultStep::FileWrite, quip::test::FaultStep::FileFsync};
  // Removing a file that is not there is no error, so this also serves the first round.
  loop.setup = [&] { fs::remove(zip); };
  loop.operation = [&]() -> Status {
    QUIP_TRY(auto w, ZipWriter::create(zip));
    // Entries are written one after another: start_entry, then the data for it, and finish only
    // after the last one. Each step's status is passed on at once, so a failure cannot be covered
    // by a later success.
    QUIP_CHECK(w->start_entry("stored.bin", ZipMethod::Stored));
    QUIP_CHECK(w->write(big));
    QUIP_CHECK(w->start_entry("deflated.txt", ZipMethod::Deflate));
    // Four writes of 40000 bytes make one entry of 160000, which also covers an entry fed in
    // pieces.
    for (int i = 0; i < 4; ++i) QUIP_CHECK(w->write(big));
    return w->finish();
  };
  loop.done = [&](const std::string& where) {
    ZipOpenFailure failure = ZipOpenFailure::None;
    std::string why;
    auto reader = ZipReader::open(zip, failure, why);
    ASSERT_TRUE(reader) << where << ": " << why;
    ASSERT_EQ(reader->entries().size(), 2u) << where;
    EXPECT_EQ(reader->entries()[0].name, "stored.bin") << where;
    auto [rc, out] = test::run_shell("unzip -tq " + test::quoted(zip));
    EXPECT_EQ(rc, 0) << where << ": " << out;
  };
  const FaultLoopResult r = run_fault_loop(loop);
  EXPECT_EQ(r.tolerated, 0);
  // Together with the check above, this leaves no round in which a fault went by and the writer
  // still answered ok.
  EXPECT_EQ(r.failed_runs, r.rounds);
}

}  // namespace
}  // namespace quip::library
