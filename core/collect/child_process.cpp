/*
 * Runs a program through posix_spawn and gathers its two output streams and its exit code into one
 * result. The calling thread reads the error stream against the deadline while a second thread
 * drains standard output, since a child stuck on one full pipe would stop writing to the other as
 * well. After the error stream ends, the caller polls for the exit and joins the reader before the
 * result is handed back.
 */
#include "collect/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "util/files.h"
#include "util/posix_file.h"

extern char** environ;

namespace quip::collect {
namespace {

struct Pipe {
  UniqueFd r, w;
  // Close-on-exec keeps these descriptors out of the started program; the copies that dup2 makes
  // on 1 and 2 lack the flag and so survive.
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r.reset(fds[0]);
    w.reset(fds[1]);
    return true;
  }
};

}  // namespace

quip::Result<ChildOutcome> run_child(const ChildSpec& spec) {
  Pipe out, err;
  if (!out.open()) return quip::error(os_error_text(errno));
  if (!err.open()) return quip::error(os_error_text(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out.w.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err.w.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the blocked mask pass through exec, so both are reset or the child could
  // inherit a deaf state from this process.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child leader of a new group whose id is its own pid, which is what lets
  // kill(-pid) reach its descendants too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_store;
  argv_store.push_back(spec.program.string());
  for (const auto& a : spec.args) argv_store.push_back(a);
  std::vector<char*> argv;
  // The pointers refer into argv_store, so it must be complete first: growing it later could move
  // the strings.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, spec.program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent's write ends must go before reading starts, or the pipes would not report end of
  // file even after the child exits.
  out.w.reset();
  err.w.reset();
  if (rc != 0) return quip::error(os_error_text(rc));

  ChildOutcome result;
  // No lock is needed: this thread writes result.out alone, the caller touches the other fields,
  // and join comes before the result is returned.
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      auto n = read_some(out.r.get(), buf, sizeof buf);
      if (!n.ok() || *n == 0) break;
      result.out.append(buf, *n);
    }
  });

  auto deadline = std::chrono::steady_clock::now() + spec.limit;
  auto kill_group = [&] {
    result.timed_out = true;
    ::kill(-pid, SIGKILL);
  };
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill_group();
      break;
    }
    pollfd p{err.r.get(), POLLIN, 0};
    // With 1,500 ms left this waits at most 1,000, then about 500; a wait that ends empty just
    // returns to the deadline check.
    int pr = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) break;
    if (pr == 0) continue;
    auto n = read_some(err.r.get(), buf, sizeof buf);
    if (!n.ok() || *n == 0) break;
    result.err.append(buf, *n);
    if (spec.on_stderr) spec.on_stderr(std::string_view(buf, *n));
  }

  int status = 0;
  int wait_errno = 0;
  for (;;) {
    // The error stream can close long before the program exits, so this wait does not block and
    // the deadline still applies.
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0) {
      if (errno == EINTR) continue;
      wait_errno = errno;
      break;
    }
    if (!result.timed_out && std::chrono::steady_clock::now() >= deadline) kill_group();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever the group left running (a grandchild holding the pipes) goes with it.
  if (result.timed_out) ::kill(-pid, SIGKILL);
  reader.join();
  out.r.reset();
  err.r.reset();
  if (wait_errno) return quip::error(os_error_text(wait_errno));
  // A normal exit keeps its status; death by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

}  // namespace quip::collect
