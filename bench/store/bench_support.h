// Small helpers shared by the store benchmarks: a scratch folder, a clock, and timing the
// best of several runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quip::bench {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Seconds taken by one call.
double time_once(const std::function<void()>& fn);
// The fastest of `runs` calls, each after `before` (not timed).
double best_of(int runs, const std::function<void()>& fn,
               const std::function<void()>& before = [] {});

void print_row(const std::string& what, double seconds, double baseline_seconds);

}  // namespace quip::bench
