// The progress rule of every long operation (downloads, backup, move, restore): the first report
// always goes out, later ones at most one every 120 ms, and a report whose count equals the total
// always. The monotonic clock is injected, so tests drive it by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace quip {

// Milliseconds on the steady clock, with their fraction: a whole-millisecond clock would let two
// reports out 119.x ms apart.
double steady_now_ms();

inline constexpr int64_t kProgressIntervalMs = 120;

class ProgressThrottle {
 public:
  using Emit = std::function<void(uint64_t done, uint64_t total)>;
  using Clock = std::function<double()>;  // milliseconds on a monotonic clock

  // The last report is taken to be one second before creation, so the first one goes out.
  explicit ProgressThrottle(Emit emit, Clock clock = steady_now_ms);

  // Emits one report or none, from any thread; never fails (a sink that cannot deliver drops it).
  void report(uint64_t done, uint64_t total);

 private:
  Emit emit_;
  Clock clock_;
  std::mutex mu_;
  double last_ms_;
};

}  // namespace quip
