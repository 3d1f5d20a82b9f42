// Xvfb, openbox and dbus-daemon for one test or benchmark run.
#include "linux/tools/x_session/x_session.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quip::test {

namespace {

// Reads one line from `fd` within the timeout.
std::string read_line(int fd, int timeout_ms) {
  // Reads a byte at a time, so nothing after the line end is taken from the pipe. If the time runs
  // out or the writer closes first, the result is what has arrived so far, possibly empty.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is looked at again even when no data comes.
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// Starts argv with its stdout on a pipe whose read end is returned; `fd_arg` (if not empty)
// is replaced in argv by the pipe's write descriptor number.
pid_t spawn_with_pipe(std::vector<std::string> argv, int& read_fd, bool pass_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (pass_fd) {
      for (auto& a : argv) {
        // The descriptor has no close-on-exec flag, so it is still open under this number in the
        // new program.
        if (a == "@FD@") a = std::to_string(fds[1]);
      }
    } else {
      dup2(fds[1], 1);
    }
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 2);
    if (!pass_fd) dup2(devnull, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its copy of the write end, or the reader would never see end of file when
  // the child dies.
  close(fds[1]);
  read_fd = fds[0];
  return pid;
}

}  // namespace

XSession::XSession() : XSession(Options{}) {}

// Any early return leaves ok_ false. Children already started are in children_ and changed
// variables in saved_env_, so the destructor undoes a half-finished start as well.
XSession::XSession(Options options) {
  int fd = -1;
  pid_t x = spawn_with_pipe({"Xvfb", "-displayfd", "@FD@", "-screen", "0", options.screen, "-nolisten", "tcp",
                             "-noreset", "+extension", "XInputExtension"},
                            fd, true);
  if (x < 0) return;
  children_.push_back(x);
  // The server writes its display number once it is ready to take clients, so this read is also
  // the wait for its start. A reply of "99" makes the display ":99".
  std::string num = read_line(fd, 15000);
  close(fd);
  if (num.empty()) return;
  display_ = ":" + num;
  // Set before the bus and the window manager are started, because they inherit the environment
  // from this process.
  set_env("DISPLAY", display_);
  if (options.dbus) {
    int bfd = -1;
    pid_t d = spawn_with_pipe({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, bfd, false);
    if (d < 0) return;
    children_.push_back(d);
    bus_ = read_line(bfd, 10000);
    close(bfd);
    if (bus_.empty()) return;
    set_env("DBUS_SESSION_BUS_ADDRESS", bus_);
  }
  if (options.window_manager) {
    pid_t wm = spawn({"openbox", "--sm-disable"});
    if (wm < 0) return;
    children_.push_back(wm);
    // Openbox is up once it has set the supporting-window property on the root.
    bool up = wait_for(
        [] { return run_command("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos; },
        std::chrono::seconds(10), false);
    if (!up) return;
  }
  ok_ = true;
}

XSession::~XSession() {
  // Stops in reverse order of starting, so the X server goes last, after the programs that use it.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) stop_child(*it);
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
    else unsetenv(it->first.c_str());
  }
}

void XSession::set_env(const char* name, const std::string& value) {
  const char* before = getenv(name);
  // An empty optional records that the variable was not set, which is different from being set to
  // empty text: the destructor then removes it.
  saved_env_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out_file) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child leads its own process group, so a Ctrl+C in the terminal does not reach it with
    // the test's group.
    setpgid(0, 0);
    // putenv keeps the pointer it is given and wants writable text, hence the copy.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    int out = out_file.empty() ? devnull : open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec failed. _exit skips the exit handlers and buffers copied from the
    // parent; 127 is the shell's code for a command not found.
    _exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal is reported the shell's way: SIGKILL, signal 9, gives 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop_child(pid);
  return -1;
}

bool process_alive(pid_t pid) {
  int status = 0;
  // Collects the child if it has ended, since kill with signal 0 would still succeed on a zombie.
  // After that its exit status is gone, so wait_exit answers -1 for it.
  if (waitpid(pid, &status, WNOHANG) != 0) return false;
  return kill(pid, 0) == 0;
}

void stop_child(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Allows about two seconds (100 times 20 ms) for a clean end before SIGKILL. A nonzero waitpid
  // also covers a child that was collected earlier.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout, bool spin_glib) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (spin_glib) {
      // Runs whatever is ready without blocking, so callbacks that `done` depends on have been
      // delivered before it is asked.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
    if (done()) return true;
    // Checked after `done`, so the condition is tested at least once even with a timeout of zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quip::test
