// The library-progress throttle (see progress.h).
#include "library/progress.h"

#include <chrono>

namespace quip::library {

// Thins out progress reports by comparing the clock with the time of the last one let through.
int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LibraryProgress::LibraryProgress(ProgressSink sink, MonotonicClock clock)
    : sink_(std::move(sink)), clock_(clock ? std::move(clock) : MonotonicClock(steady_now_ms)) {
  last_ms_ = clock_() - 1000;
}

void LibraryProgress::report(uint64_t done, uint64_t total) {
  const int64_t now = clock_();
  // Dropped reports leave last_ms_ alone: after one at 1000, 1119 is dropped and 1120 passes.
  if (done != total && now - last_ms_ < kProgressIntervalMs) return;
  last_ms_ = now;
  if (sink_) sink_(done, total);
}

}  // namespace quip::library
