// Process-wide state of the injected-input mark.
#include "linux/keyboard/injected_input.h"

#include <atomic>
#include <chrono>

namespace quip::shell {

namespace {

// This is a count, not a flag, so nested or overlapping injections stay marked until the last one
// ends.
std::atomic<int> open_injections{0};
// Half of INT64_MIN lies far enough back that no grace period matches before the first injection,
// yet subtracting it from the clock cannot overflow.
std::atomic<int64_t> last_end_ms{INT64_MIN / 2};

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void injected_input_begin() { open_injections.fetch_add(1); }

void injected_input_end() {
  // The end time is stored before the count drops; in the other order a reader could see no open
  // injection and a stale end time.
  last_end_ms.store(steady_ms());
  open_injections.fetch_sub(1);
}

bool injected_input_active(int64_t grace_ms) {
  return open_injections.load() > 0 || steady_ms() - last_end_ms.load() < grace_ms;
}

}  // namespace quip::shell
