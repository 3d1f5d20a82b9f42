// Benchmark support: a throw-away library folder with its database, a timer, and bulk
// builders of memes, binders, projects and stored files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/app_state.h"

namespace quip::bench {

class BenchLibrary {
 public:
  BenchLibrary();
  ~BenchLibrary();
  AppState& state() { return *state_; }
  Db& db() { return *state_->db; }
  void exec(const std::string& sql);
  // Stored files with distinct contents; gives their digests.
  std::vector<std::string> add_blobs(int n, const std::string& salt);

 private:
  std::filesystem::path dir_;
  std::shared_ptr<AppState> state_;
};

class Timer {
 public:
  Timer() : start_(std::chrono::steady_clock::now()) {}
  double ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Prints "<label>: <ms> ms (x<ratio> of <baseline label>)".
void report(const std::string& label, double ms, const std::string& baseline_label, double baseline_ms);

}  // namespace quip::bench
