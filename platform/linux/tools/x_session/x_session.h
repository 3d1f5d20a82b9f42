// The one way a test or a benchmark gets a display. A private X server (Xvfb on a display
// number it picks itself with -displayfd, so parallel tests never collide, and -noreset, since a
// server that resets when its last client leaves refuses connections meanwhile), optionally
// with openbox and a private D-Bus session bus, each started for one test (or benchmark run)
// and ended with it. DISPLAY and DBUS_SESSION_BUS_ADDRESS point at them while the object lives
// (and come back to their earlier values after). Also the child-process helpers such programs
// use. It needs nothing of the tests' support (no GoogleTest): benchmarks built with the tests
// off have it too.
// Links GLib (for wait_for), so only platform builds have it: target quip_x_session.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quip::test {

class XSession {
 public:
  struct Options {
    bool window_manager = true;
    bool dbus = true;
    std::string screen = "1280x1024x24";  // Xvfb's -screen 0 geometry
  };
  XSession();
  explicit XSession(Options options);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_; }

 private:
  void set_env(const char* name, const std::string& value);

  bool ok_ = false;
  std::string display_, bus_;
  std::vector<pid_t> children_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Starts a program with arguments and extra environment entries ("K=V"); returns its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            const std::string& out_file = "");
// Waits for a child to end; its exit status, or -1 when it did not end in time (then killed).
int wait_exit(pid_t pid, std::chrono::milliseconds timeout);
bool process_alive(pid_t pid);
// Ends a child that this test started.
void stop_child(pid_t pid);

// Runs a shell command and answers its standard output.
std::string run_command(const std::string& cmd);

// Polls `done` every 20 ms (running the GLib main loop in between) until it holds or the
// timeout passes; answers the last value.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10),
              bool spin_glib = true);

}  // namespace quip::test
