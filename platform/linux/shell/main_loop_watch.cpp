#include "linux/shell/main_loop_watch.h"

#include <time.h>

#include <atomic>

#include "linux/config/startup_trace.h"
#include "linux/shell/test_log.h"

namespace quip::shell {

namespace {

bool watched() {
  static const bool on = test_log_enabled() || startup_trace_enabled();
  return on;
}

int64_t cpu_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Only the main thread writes it; the atomic lets a reader elsewhere see whole values.
std::atomic<int64_t> longest_ns{0};

}  // namespace

MainLoopHold::MainLoopHold() : started_ns_(watched() ? cpu_now_ns() : -1) {}

MainLoopHold::~MainLoopHold() {
  if (started_ns_ < 0) return;
  const int64_t held = cpu_now_ns() - started_ns_;
  if (held > longest_ns.load(std::memory_order_relaxed)) longest_ns.store(held, std::memory_order_relaxed);
}

int64_t take_longest_hold_ns() { return longest_ns.exchange(0, std::memory_order_relaxed); }

}  // namespace quip::shell
