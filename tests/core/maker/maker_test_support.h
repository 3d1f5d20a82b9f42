// Shared by the maker's tests: a picture-like body that holds every byte value, and short
// limits for the time-out cases.
#pragma once

#include <string>

#include "maker/service.h"

namespace quip::test {

inline std::string binary_picture() {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

inline maker::CallLimits short_limits() {
  maker::CallLimits limits;
  limits.connect_timeout_ms = 2'000;
  limits.total_timeout_ms = 700;
  return limits;
}

}  // namespace quip::test
