// How long the main loop's callbacks of ours hold it: each job posted to the loop and each
// step of a pushed answer is one hold. The test control channel asks for the longest (the X
// tests compare a library-sized answer's with a bare callback's in the same run), and the
// start-up trace prints it. Measured only when either is on, in the main thread's processor
// time: a callback the system set aside for another process held the loop no longer for it,
// and on a machine shared with builds wall time would measure them. With the start-up trace on,
// a hold longer than a frame is printed with what held it, to find the one that did.
#pragma once

#include <cstdint>
#include <typeinfo>

namespace quip::shell {

class MainLoopHold {
 public:
  // `what` names the callback in the trace: the type of the job (a lambda's type names the
  // function it was written in).
  explicit MainLoopHold(const std::type_info& what);
  ~MainLoopHold();
  MainLoopHold(const MainLoopHold&) = delete;
  MainLoopHold& operator=(const MainLoopHold&) = delete;

 private:
  int64_t started_ns_;  // -1 when not measured
  const std::type_info& what_;
};

// The longest hold since the last call (or since start), in nanoseconds; starts again.
int64_t take_longest_hold_ns();

}  // namespace quip::shell
