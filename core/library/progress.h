// The throttle of one long library operation (backup, move, restore) behind the event
// `library-progress` {done, total}: at most one report every 120 ms, except that the final one
// (done equal to total) always goes out. The sink and the monotonic clock are injected, so the
// command layer wires the sink to its event bus and tests drive the clock by hand.
#pragma once

#include <cstdint>
#include <functional>

namespace quip::library {

using ProgressSink = std::function<void(uint64_t done, uint64_t total)>;
// Milliseconds on a monotonic clock.
using MonotonicClock = std::function<int64_t()>;

int64_t steady_now_ms();

inline constexpr int64_t kProgressIntervalMs = 120;

class LibraryProgress {
 public:
  // The last report is taken to be one second before creation, so the first one goes out.
  explicit LibraryProgress(ProgressSink sink, MonotonicClock clock = steady_now_ms);

  // Emits one report or none; never fails (a sink that cannot deliver ignores it).
  void report(uint64_t done, uint64_t total);

 private:
  ProgressSink sink_;
  MonotonicClock clock_;
  int64_t last_ms_;
};

}  // namespace quip::library
