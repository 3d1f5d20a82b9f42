// The progress rule of every download: the first report always goes out, later ones at most
// one every 120 ms, and a report whose received count equals the total always.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quip::net {

class ProgressThrottle {
 public:
  using Emit = std::function<void(uint64_t received, uint64_t total)>;
  using Clock = std::chrono::steady_clock;

  // The last-report time starts one second back, so the first report is never held.
  explicit ProgressThrottle(Emit emit, std::chrono::milliseconds interval = std::chrono::milliseconds(120));

  void report(uint64_t received, uint64_t total);

 private:
  Emit emit_;
  std::chrono::milliseconds interval_;
  std::mutex mu_;
  Clock::time_point last_;
};

}  // namespace quip::net
