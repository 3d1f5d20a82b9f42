// Running an outside program as a child process: started from an argument vector (never a
// shell), standard input from /dev/null, standard output and error as pipes drained at the same
// time, in a process group of its own that is killed whole when a wall-clock limit passes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quip::collect {

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // argv[1..]
  std::chrono::seconds limit{600};
  // Each chunk of the error stream (at most 4096 bytes) as it arrives, on the calling thread.
  std::function<void(std::string_view)> on_stderr;
};

struct ChildOutcome {
  int exit_code = -1;       // the exit status, or 128 + signal
  bool timed_out = false;   // killed at the limit
  std::string out;          // all of standard output
  std::string err;          // all of the error stream
};

// The system's description of the error when the program cannot be started or waited for.
quip::Result<ChildOutcome> run_child(const ChildSpec& spec);

}  // namespace quip::collect
