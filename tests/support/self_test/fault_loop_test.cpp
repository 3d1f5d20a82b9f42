// The fault loop on a small made-up operation (a file written through a temporary name, then a
// row inserted in its own transaction): every step is failed once, both kinds are reached, what
// each failure leaves is checked, and the run again mends it. An operation that leaves half its
// work behind is caught.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "store/db.h"
#include "support/fault_loop.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quip::test {
namespace {

namespace fs = std::filesystem;

// A folder with a database of one table, made afresh for every round.
struct Place {
  TempDir dir;
  std::shared_ptr<Db> db;
  Place() {
    auto opened = Db::open(dir / "db.sqlite");
    EXPECT_THAT(opened, IsOk());
    db = *opened;
    auto lock = db->lock();
    EXPECT_TRUE(db->exec("PRAGMA journal_mode=WAL; CREATE TABLE notes(name TEXT PRIMARY KEY, size INTEGER)").ok());
  }
  int64_t rows() {
    auto lock = db->lock();
    auto st = db->prepare("SELECT COUNT(*) FROM notes");
    return st.ok() ? st->single_integer().value_or(-1) : -1;
  }
  size_t files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) n += e.path().filename() == "note.txt";
    return n;
  }
  size_t leftovers() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) n += e.path().extension() == ".part";
    return n;
  }
};

// The note's file, then its row; a failed insert takes the file back, so nothing stays half-done.
Status save_note(Place& p, bool tidy) {
  const fs::path note = p.dir / "note.txt";
  QUIP_CHECK(write_file_atomic(note, std::string(20000, 'n')));
  auto lock = p.db->lock();
  auto saved = [&]() -> Status {
    QUIP_TRY(auto tx, Transaction::begin(*p.db));
    QUIP_TRY(auto st, p.db->prepare("INSERT OR REPLACE INTO notes(name, size) VALUES (?1, ?2)"));
    st.bind(1, "note").bind(2, int64_t{20000});
    QUIP_CHECK(st.run());
    return tx.commit();
  }();
  if (!saved.ok() && tidy) fs::remove(note);
  return saved;
}

TEST(FaultLoop, FailsEveryStepOnceAndRunsAgain) {
  std::unique_ptr<Place> place;
  FaultLoop loop;
  loop.setup = [&] { place = std::make_unique<Place>(); };
  loop.operation = [&] { return save_note(*place, true); };
  loop.nothing_half_done = [&](const std::string& where) {
    EXPECT_EQ(place->rows(), 0) << where;
    EXPECT_EQ(place->files(), 0u) << where;
    EXPECT_EQ(place->leftovers(), 0u) << where;
  };
  loop.done = [&](const std::string& where) {
    EXPECT_EQ(place->rows(), 1) << where;
    EXPECT_EQ(fs::file_size(place->dir / "note.txt"), 20000u) << where;
    EXPECT_EQ(place->leftovers(), 0u) << where;
  };
  for (bool persistent : {false, true}) {
    for (int error : {EIO, ENOSPC}) {
      SCOPED_TRACE(std::string(persistent ? "persistent " : "") + (error == EIO ? "EIO" : "ENOSPC"));
      loop.persistent = persistent;
      loop.error = error;
      const FaultLoopResult r = run_fault_loop(loop);
      // At least a write, an fsync and a rename of the file, and a write and a sync of the database.
      EXPECT_GE(r.steps, 5);
      EXPECT_EQ(r.rounds, r.steps);
      EXPECT_GE(r.failed_runs, 5);
    }
  }
}

TEST(FaultLoop, OnlyTheChosenStepsAreCounted) {
  std::unique_ptr<Place> place;
  FaultLoop loop;
  loop.steps = {FaultStep::FileRename};
  loop.setup = [&] { place = std::make_unique<Place>(); };
  loop.operation = [&] { return save_note(*place, true); };
  const FaultLoopResult r = run_fault_loop(loop);
  EXPECT_EQ(r.steps, 1);
  EXPECT_EQ(r.failed_runs, 1);
}

TEST(FaultLoop, AnOperationThatLeavesHalfItsWorkIsCaught) {
  std::unique_ptr<Place> place;
  FaultLoop loop;
  loop.steps = {FaultStep::DbWrite, FaultStep::DbSync};
  loop.setup = [&] { place = std::make_unique<Place>(); };
  loop.operation = [&] { return save_note(*place, false); };  // the file stays when the row fails
  loop.nothing_half_done = [&](const std::string& where) { EXPECT_EQ(place->files(), 0u) << where; };
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    (void)run_fault_loop(loop);
  }
  ASSERT_GE(failures.size(), 1);
  EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr("database write 1 of"));
}

}  // namespace
}  // namespace quip::test
