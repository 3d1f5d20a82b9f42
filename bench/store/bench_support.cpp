/*
 * Times callbacks on the steady clock, keeps the quickest run and prints it beside a baseline,
 * with a uniquely named scratch folder for the data.
 */
#include "bench_support.h"

#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

namespace quip::bench {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("QUIPSTACK_BENCH_DIR");
  std::string tmpl = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
                     "quip-bench-XXXXXX";
  // Overwrites the six X's in place, so `tmpl` names the real folder only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

double time_once(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double best_of(int runs, const std::function<void()>& fn, const std::function<void()>& before) {
  // Returned unchanged when `runs` is zero or less.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    before();
    best = std::min(best, time_once(fn));
  }
  return best;
}

void print_row(const std::string& what, double seconds, double baseline_seconds) {
  // The ratio is a speed-up: 2 ms against a 4 ms baseline prints 2.00, and a zero time prints 0.00
  // instead of dividing.
  std::printf("%-48s %10.3f ms   baseline %10.3f ms   ratio %6.2f\n", what.c_str(), seconds * 1e3,
              baseline_seconds * 1e3, seconds > 0 ? baseline_seconds / seconds : 0.0);
}

}  // namespace quip::bench
