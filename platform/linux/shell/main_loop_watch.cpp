#include "linux/shell/main_loop_watch.h"

#include <cxxabi.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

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

// One frame at 60 Hz: a callback of ours longer than that is a frame the window could not draw.
constexpr int64_t kFrameNs = 16'666'667;

// Only the main thread writes it; the atomic lets a reader elsewhere see whole values.
std::atomic<int64_t> longest_ns{0};

}  // namespace

MainLoopHold::MainLoopHold(const std::type_info& what) : started_ns_(watched() ? cpu_now_ns() : -1), what_(what) {}

MainLoopHold::~MainLoopHold() {
  if (started_ns_ < 0) return;
  const int64_t held = cpu_now_ns() - started_ns_;
  if (held > longest_ns.load(std::memory_order_relaxed)) longest_ns.store(held, std::memory_order_relaxed);
  if (held > kFrameNs && startup_trace_enabled()) {
    int status = 0;
    char* name = abi::__cxa_demangle(what_.name(), nullptr, nullptr, &status);
    std::fprintf(stderr, "main-loop hold over a frame: %lld us in %s\n", static_cast<long long>(held / 1000),
                 status == 0 && name ? name : what_.name());
    std::free(name);
  }
}

int64_t take_longest_hold_ns() { return longest_ns.exchange(0, std::memory_order_relaxed); }

}  // namespace quip::shell
