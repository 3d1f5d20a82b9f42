// The test scripts' way into a running shell: a FIFO at $QUIPSTACK_TEST_CONTROL, read on the
// GLib main loop, one command a line. It is a channel of its own, not a signal: the web
// engine's collector suspends threads with SIGUSR1, and a handler of ours on it (or on a
// neighbour the engine may be told to use) deadlocked the window after a few dozen scripts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/result.h"

namespace quip::shell {

class TestControl {
 public:
  using Handler = std::function<void(const std::string& command)>;

  // Makes the FIFO at `path` (an existing FIFO is reused, so a restarted process reads the same
  // one) and calls `on_command` on the main loop for every complete line written to it, without
  // its line end; empty lines are skipped. Anything else at `path` is refused.
  static Result<std::unique_ptr<TestControl>> open(const std::string& path, Handler on_command);
  ~TestControl();
  TestControl(const TestControl&) = delete;
  TestControl& operator=(const TestControl&) = delete;

 private:
  TestControl(int fd, Handler on_command);
  void drain();

  int fd_;
  unsigned source_ = 0;
  Handler on_command_;
  std::string pending_;
};

}  // namespace quip::shell
