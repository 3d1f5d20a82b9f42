// Test-only: failing an operation at each of its steps in turn, as SQLite's own fault tests do.
// The steps are the file layer's writes, fsyncs and renames (set_file_fault_hook_for_testing)
// and the database's writes and syncs (a pass-through SQLite file system, the default one while
// a loop runs). A clean run counts the operation's steps; then, for every k, a fresh start fails
// the k-th step (once, or that one and every later one: a disk that stays full), checks that
// nothing half-done is left, and runs the operation again without a fault, which must succeed
// and leave everything whole.
//
//   FaultLoop loop;
//   loop.setup = [&] { lib = std::make_unique<TempLibrary>(); ... };
//   loop.operation = [&] { return write_backup(...); };
//   loop.nothing_half_done = [&](const std::string& where) { EXPECT_FALSE(exists(dest)) << where; };
//   loop.done = [&](const std::string& where) { EXPECT_EQ(read_backup(dest), ...) << where; };
//   EXPECT_GT(run_fault_loop(loop).failed_runs, 10);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quip::test {

enum class FaultStep { FileWrite, FileFsync, FileRename, DbWrite, DbSync };
std::string fault_step_name(FaultStep step);

struct FaultLoop {
  // Which steps are counted and failed.
  std::vector<FaultStep> steps = {FaultStep::FileWrite, FaultStep::FileFsync, FaultStep::FileRename,
                                  FaultStep::DbWrite, FaultStep::DbSync};
  // The error of a failed step: an errno for the file layer (ENOSPC becomes SQLITE_FULL for the
  // database, anything else its I/O error).
  int error = 5;  // EIO
  // Fail every step from the k-th on, not only the k-th.
  bool persistent = false;
  // Rounds at most: past this many steps, every n-th k is tried so that the loop stays this long.
  int max_rounds = 400;

  // A fresh starting state, made before every run (steps taken here are not counted).
  std::function<void()> setup;
  // The operation under test.
  std::function<Status()> operation;
  // After a run that failed: what must hold (nothing half-done). `where` names the round.
  std::function<void(const std::string& where)> nothing_half_done;
  // After a run that succeeded: the whole result is there.
  std::function<void(const std::string& where)> done;
};

struct FaultLoopResult {
  int steps = 0;           // counted in the clean run
  int rounds = 0;          // runs with a fault armed
  int failed_runs = 0;     // runs the fault made fail (each then run again)
  int tolerated = 0;       // runs that succeeded although a step failed
};

// Runs the loop; failures are reported through gtest, with the round in their message.
FaultLoopResult run_fault_loop(const FaultLoop& loop);

}  // namespace quip::test
