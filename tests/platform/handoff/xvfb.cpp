// Private Xvfb for a test.
#include "xvfb.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace quip::test {

// Starts a server as a child process, reads the display number it chose from a pipe, and polls
// until a connection succeeds. Only then is the display name set, so a failure at any step leaves
// it empty. The destructor stops and reaps the child, while commands run through a shell with that
// display.
Xvfb::Xvfb() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  // A failed exec closes the pipe unwritten, so the number stays empty.
  if (number.empty()) return;
  std::string name = ":" + number;
  for (int i = 0; i < 200; ++i) {
    if (Display* d = XOpenDisplay(name.c_str())) {
      XCloseDisplay(d);
      display_ = name;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

std::string run_with_display(const std::string& display, const std::string& command, int* status) {
  std::string full = "DISPLAY=" + display + " " + command;
  FILE* p = ::popen(full.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // This is the raw wait status, not the exit code.
  int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

}  // namespace quip::test
