// The database's steps are failed through a SQLite file system that forwards every call to the
// default one and asks the loop's hook before each write and sync. It is registered (and made the
// default) by the first loop, so only connections opened from then on go through it, which is
// why each round's setup opens its own library.
#include "support/fault_loop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "util/posix_file.h"

namespace quip::test {

namespace {

// The armed fault, shared by the file layer's hook and the database's file system.
struct Armed {
  // Guards the other fields, since steps may be taken on several threads.
  std::mutex mu;
  std::vector<FaultStep> counted;
  // Counted from 1, which leaves 0 free to mean the counting run.
  int fail_at = 0;  // 0: count only
  bool persistent = false;
  int error = EIO;
  // Counted steps met since arming; a step of a kind that is not in counted does not raise it.
  int seen = 0;
  bool fired = false;
  std::vector<FaultStep> taken;  // in the counting run
};
Armed g_armed;
// Read before the lock is taken, so a step outside an armed run costs one atomic load. The release
// store that sets it pairs with the acquire load in consider().
std::atomic<bool> g_on{false};

// The errno the step fails with, or 0.
int consider(FaultStep step) {
  if (!g_on.load(std::memory_order_acquire)) return 0;
  std::lock_guard lock(g_armed.mu);
  // Kinds the loop did not ask for pass without being numbered, so step k means the same in the
  // counting run and in the failing one.
  if (std::find(g_armed.counted.begin(), g_armed.counted.end(), step) == g_armed.counted.end()) return 0;
  const int n = ++g_armed.seen;
  if (g_armed.fail_at == 0) {
    g_armed.taken.push_back(step);
    return 0;
  }
  // With fail_at 3, steps 1 and 2 pass and step 3 fails; step 4 passes again unless persistent is
  // set, in which case it and all later ones fail too.
  if (n == g_armed.fail_at || (g_armed.persistent && n > g_armed.fail_at)) {
    g_armed.fired = true;
    return g_armed.error;
  }
  return 0;
}

// ---- the database's file system ----

sqlite3_vfs* g_real = nullptr;
// Static storage, because SQLite keeps the pointer it is given at registration rather than a copy.
sqlite3_vfs g_fault_vfs;
sqlite3_io_methods g_methods;

// The head of one block that SQLite allocates: the default file system's own file object lies
// directly behind it, which is what real() points to. The base must stay the first member, since
// SQLite's sqlite3_file pointer is cast to this type.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real(); }
const sqlite3_io_methods* real_methods(sqlite3_file* f) { return real_of(f)->pMethods; }

// SQLite reports a full disk by a code of its own, so ENOSPC gives SQLITE_FULL whether a write or
// a sync failed; another errno gives the I/O code passed in.
int db_error(int err, int io_code) { return err == ENOSPC ? SQLITE_FULL : io_code; }

int f_close(sqlite3_file* f) { return real_methods(f)->xClose(real_of(f)); }
int f_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return real_methods(f)->xRead(real_of(f), buf, n, off); }
// The fault is decided before forwarding, so a failed write leaves the real file untouched.
int f_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  if (int err = consider(FaultStep::DbWrite)) return db_error(err, SQLITE_IOERR_WRITE);
  return real_methods(f)->xWrite(real_of(f), buf, n, off);
}
// Truncation is forwarded without asking the hook, so it is neither counted nor failed.
int f_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_methods(f)->xTruncate(real_of(f), size); }
int f_sync(sqlite3_file* f, int flags) {
  if (int err = consider(FaultStep::DbSync)) return db_error(err, SQLITE_IOERR_FSYNC);
  return real_methods(f)->xSync(real_of(f), flags);
}
int f_size(sqlite3_file* f, sqlite3_int64* size) { return real_methods(f)->xFileSize(real_of(f), size); }
int f_lock(sqlite3_file* f, int level) { return real_methods(f)->xLock(real_of(f), level); }
int f_unlock(sqlite3_file* f, int level) { return real_methods(f)->xUnlock(real_of(f), level); }
int f_check_lock(sqlite3_file* f, int* out) { return real_methods(f)->xCheckReservedLock(real_of(f), out); }
int f_control(sqlite3_file* f, int op, void* arg) { return real_methods(f)->xFileControl(real_of(f), op, arg); }
int f_sector(sqlite3_file* f) { return real_methods(f)->xSectorSize(real_of(f)); }
int f_device(sqlite3_file* f) { return real_methods(f)->xDeviceCharacteristics(real_of(f)); }
int f_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_methods(f)->xShmMap(real_of(f), region, size, extend, out);
}
int f_shm_lock(sqlite3_file* f, int offset, int n, int flags) { return real_methods(f)->xShmLock(real_of(f), offset, n, flags); }
void f_shm_barrier(sqlite3_file* f) { real_methods(f)->xShmBarrier(real_of(f)); }
int f_shm_unmap(sqlite3_file* f, int del) { return real_methods(f)->xShmUnmap(real_of(f), del); }
int f_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) { return real_methods(f)->xFetch(real_of(f), off, n, out); }
int f_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return real_methods(f)->xUnfetch(real_of(f), off, p); }

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<FaultFile*>(f);
  std::memset(&file->base, 0, sizeof file->base);
  const int rc = g_real->xOpen(g_real, name, file->real(), flags, out_flags);
  // On failure pMethods stays null and SQLite closes nothing; on success the methods forward.
  if (rc == SQLITE_OK && file->real()->pMethods) {
    // Tells SQLite which optional methods it may call: the shared-memory ones need version 2,
    // fetch and unfetch version 3. Taking the real file's version keeps it from calling one the
    // real file lacks, and the cap of 3 matches the table filled here.
    g_methods.iVersion = std::min(file->real()->pMethods->iVersion, 3);
    file->base.pMethods = &g_methods;
  }
  return rc;
}
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) { return g_real->xDelete(g_real, name, sync_dir); }
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int v_full_path(sqlite3_vfs*, const char* name, int n, char* out) { return g_real->xFullPathname(g_real, name, n, out); }
void* v_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void v_dl_error(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*v_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_real->xDlSym(g_real, h, sym); }
void v_dl_close(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int v_random(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int v_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int v_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int v_last_error(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError(g_real, n, out); }
int v_time64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

void register_fault_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Looked up before the registration below; afterwards the default would be this file system
    // itself, and each forwarded call would recurse without end.
    g_real = sqlite3_vfs_find(nullptr);
    g_methods = sqlite3_io_methods{3,        f_close,    f_read,   f_write,   f_truncate,     f_sync,     f_size,
                                   f_lock,   f_unlock,   f_check_lock, f_control, f_sector, f_device,
                                   f_shm_map, f_shm_lock, f_shm_barrier, f_shm_unmap, f_fetch, f_unfetch};
    g_fault_vfs = sqlite3_vfs{};
    // Version 2 covers xCurrentTimeInt64; version 3 would add the system-call methods, which are
    // not filled in.
    g_fault_vfs.iVersion = 2;
    // SQLite allocates this many bytes for each open file, so it must hold the wrapper and the
    // real file object behind it.
    g_fault_vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
    g_fault_vfs.mxPathname = g_real->mxPathname;
    g_fault_vfs.zName = "quip-fault-loop";
    g_fault_vfs.xOpen = v_open;
    g_fault_vfs.xDelete = v_delete;
    g_fault_vfs.xAccess = v_access;
    g_fault_vfs.xFullPathname = v_full_path;
    g_fault_vfs.xDlOpen = v_dl_open;
    g_fault_vfs.xDlError = v_dl_error;
    g_fault_vfs.xDlSym = v_dl_sym;
    g_fault_vfs.xDlClose = v_dl_close;
    g_fault_vfs.xRandomness = v_random;
    g_fault_vfs.xSleep = v_sleep;
    g_fault_vfs.xCurrentTime = v_time;
    g_fault_vfs.xGetLastError = v_last_error;
    g_fault_vfs.xCurrentTimeInt64 = v_time64;
    sqlite3_vfs_register(&g_fault_vfs, 1);
  });
}

// ---- the loop ----

FileStep file_step(FaultStep s) {
  // Meant for the three file kinds only: anything else, a database step included, would come out
  // as Rename.
  return s == FaultStep::FileWrite ? FileStep::Write : s == FaultStep::FileFsync ? FileStep::Fsync : FileStep::Rename;
}

// Counts (fail_at 0) or fails the armed steps for its lifetime.
class Arm {
 public:
  // Sets up the shared state in full and installs the file hook before raising g_on, so no step is
  // counted against the values of an earlier run. There is one global state, so two of these must
  // not live at once.
  Arm(const FaultLoop& loop, int fail_at) {
    {
      std::lock_guard lock(g_armed.mu);
      g_armed.counted = loop.steps;
      g_armed.fail_at = fail_at;
      g_armed.persistent = loop.persistent;
      g_armed.error = loop.error;
      g_armed.seen = 0;
      g_armed.fired = false;
      g_armed.taken.clear();
    }
    // The file layer reports its own step type, which is turned back into a FaultStep by trying
    // the three file kinds; 0 lets the step go ahead.
    set_file_fault_hook_for_testing([](FileStep s) {
      for (FaultStep f : {FaultStep::FileWrite, FaultStep::FileFsync, FaultStep::FileRename}) {
        if (file_step(f) == s) return consider(f);
      }
      return 0;
    });
    g_on.store(true, std::memory_order_release);
  }
  // Lowers the flag first, so database steps pass even though their file system stays registered.
  ~Arm() {
    g_on.store(false, std::memory_order_release);
    set_file_fault_hook_for_testing({});
  }
  // Static, as it reads the global state; the value stands until the next Arm resets it.
  static bool fired() {
    std::lock_guard lock(g_armed.mu);
    return g_armed.fired;
  }
  static std::vector<FaultStep> taken() {
    std::lock_guard lock(g_armed.mu);
    return g_armed.taken;
  }
};

}  // namespace

std::string fault_step_name(FaultStep step) {
  switch (step) {
    case FaultStep::FileWrite: return "file write";
    case FaultStep::FileFsync: return "file fsync";
    case FaultStep::FileRename: return "file rename";
    case FaultStep::DbWrite: return "database write";
    case FaultStep::DbSync: return "database sync";
  }
  return "step";
}

// Makes one counting run, then one failing run per chosen step, each from a fresh setup. The file
// system is registered before the first setup, because connections opened earlier would bypass it.
FaultLoopResult run_fault_loop(const FaultLoop& loop) {
  register_fault_vfs();
  FaultLoopResult result;
  // A callback left unset is skipped, so a loop may give only the checks it needs; setup and
  // operation are called without such a test.
  auto check = [](const std::function<void(const std::string&)>& f, const std::string& where) {
    if (f) f(where);
  };

  // The clean run: the steps the operation takes when nothing fails.
  loop.setup();
  std::vector<FaultStep> taken;
  {
    Arm count(loop, 0);
    const Status clean = loop.operation();
    taken = Arm::taken();
    // Without a clean run there are no steps to fail, so the result goes back with all its counts
    // at 0.
    if (!clean.ok()) {
      ADD_FAILURE() << "the operation fails without a fault: " << clean.error();
      return result;
    }
  }
  check(loop.done, "the run without a fault");
  result.steps = int(taken.size());
  if (taken.empty()) ADD_FAILURE() << "the operation took none of the steps the loop fails";

  // Rounds up, so the limit holds: 1000 steps with 400 rounds give (1000 + 399) / 400 = 3, which
  // tries k = 1, 4, 7 up to 1000, 334 rounds in all. The outer max keeps the stride at 1 or more,
  // the inner one avoids a division by zero.
  const int stride = std::max(1, (result.steps + loop.max_rounds - 1) / std::max(1, loop.max_rounds));
  for (int k = 1; k <= result.steps; k += stride) {
    // A fatal assertion in a callback only leaves that callback, so the loop has to look for it
    // and stop itself.
    if (::testing::Test::HasFatalFailure()) break;
    // k counts from 1 and taken from 0. The name is that of the clean run's k-th step, for example
    // "file fsync 2 of 12 failing".
    const std::string where = std::string(loop.persistent ? "every step from " : "") + fault_step_name(taken[k - 1]) +
                              " " + std::to_string(k) + " of " + std::to_string(result.steps) + " failing";
    loop.setup();
    Status run = ok_status();
    bool fired = false;
    {
      // Armed for the operation alone: the scope ends before the checks and the second run, whose
      // own writes must not fail.
      Arm fail(loop, k);
      run = loop.operation();
      fired = Arm::fired();
    }
    ++result.rounds;
    if (run.ok()) {
      // A step whose failure the operation rides out (or one it did not take this time).
      if (fired) ++result.tolerated;
      check(loop.done, where + " (the operation succeeded)");
      continue;
    }
    // An error with no fault fired comes from something else, so it is reported and not counted as
    // a failed run.
    if (!fired) {
      ADD_FAILURE() << where << ": the operation failed without its fault: " << run.error();
      continue;
    }
    ++result.failed_runs;
    // Checked before the second run, which could cover up what the failure left. That run gets no
    // new setup: it has to succeed from the state the failed one left behind.
    check(loop.nothing_half_done, where + " (failed with \"" + run.error() + "\")");
    const Status again = loop.operation();
    if (!again.ok()) {
      ADD_FAILURE() << where << ": run again without a fault, the operation failed: " << again.error();
      continue;
    }
    check(loop.done, where + ", then run again");
  }
  // One line for the log: how far the loop reached.
  std::map<std::string, int> kinds;
  // Tallies the clean run's steps by kind; the map puts them in name order, as in "3 database
  // sync, 8 database write".
  for (FaultStep s : taken) ++kinds[fault_step_name(s)];
  std::string counts;
  for (const auto& [name, n] : kinds) counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + name;
  std::printf("fault loop: %d steps (%s), %d rounds: %d failed and were run again, %d rode out their fault\n",
              result.steps, counts.c_str(), result.rounds, result.failed_runs, result.tolerated);
  return result;
}

}  // namespace quip::test
