/*
 * Decides under a lock which progress reports pass and emits them after unlocking, so emissions
 * from two threads may overlap or swap.
 */
#include "util/progress_throttle.h"

#include <chrono>

namespace quip {

double steady_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressThrottle::ProgressThrottle(Emit emit, Clock clock)
    : emit_(std::move(emit)), clock_(clock ? std::move(clock) : Clock(steady_now_ms)) {
  last_ms_ = clock_() - 1000;
}

void ProgressThrottle::report(uint64_t done, uint64_t total) {
  {
    std::lock_guard lock(mu_);
    const double now = clock_();
    // With the last report at 1000 ms, 1119.9 is dropped and 1120 passes.
    if (done != total && now - last_ms_ < kProgressIntervalMs) return;
    last_ms_ = now;
  }
  if (emit_) emit_(done, total);
}

}  // namespace quip
