// Test-only: a private Xvfb server on a display number of its own (chosen by the server with
// -displayfd, so parallel tests never collide), stopped when the object goes. It runs with
// -noreset: a server that resets when its last client leaves refuses connections meanwhile.
#pragma once

#include <string>
#include <sys/types.h>

namespace quip::test {

class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":123"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs a shell command with DISPLAY set; its standard output.
std::string run_with_display(const std::string& display, const std::string& command, int* status = nullptr);

}  // namespace quip::test
