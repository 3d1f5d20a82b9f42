// Wall-clock time as the library stores it: milliseconds since the Unix epoch.
#pragma once
#include <cstdint>

namespace quip {
// The current time from the system's precise clock; 0 for a clock set before 1970.
int64_t now_ms();
}  // namespace quip
