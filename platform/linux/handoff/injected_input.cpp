// The injected-input count.
#include "linux/handoff/injected_input.h"

namespace quip::linux_handoff {

// Keeps one count for the whole process, which take_injected_event lowers by compare-and-swap so
// that concurrent callers cannot take it below zero.
std::atomic<int64_t>& injected_input_marker() {
  static std::atomic<int64_t> count{0};
  return count;
}

bool take_injected_event() {
  auto& c = injected_input_marker();
  int64_t v = c.load();
  while (v > 0) {
    // A failed exchange reloads v, so the loop tests the fresh count.
    if (c.compare_exchange_weak(v, v - 1)) return true;
  }
  return false;
}

}  // namespace quip::linux_handoff
