/*
 * Reads the system's wall clock, which can jump backwards when the time is set.
 */
#include "util/clock.h"

#include <chrono>

namespace quip {
int64_t now_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}
}  // namespace quip
