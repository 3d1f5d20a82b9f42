// Start-up trace lines, timed from the process's start as the kernel recorded it (so the time
// spent loading the libraries before main counts too).
#include "linux/config/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "util/environment.h"

namespace quip::shell {

namespace {

double clock_ms(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The wall-clock time the process started: its start in clock ticks since boot (the 22nd field
// of /proc/self/stat) measured against the time since boot now. Ticks are 10 ms; when the file
// cannot be read the first trace call stands for the start.
double process_start_epoch_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double now_epoch = clock_ms(CLOCK_REALTIME);
  auto close = stat.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return now_epoch;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // After the name: state is field 3, starttime field 22.
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(rest >> ticks)) return now_epoch;
  const double started_since_boot = static_cast<double>(ticks) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return now_epoch - (clock_ms(CLOCK_BOOTTIME) - started_since_boot);
}

double start_epoch_ms() {
  static const double start = process_start_epoch_ms();
  return start;
}

}  // namespace

bool startup_trace_enabled() {
  // Read once: the answer cannot change during a run.
  static const bool on = env::is_set(env::kTraceStartup);
  return on;
}

void trace_startup_at(std::string_view step, double epoch_ms) {
  if (!startup_trace_enabled()) return;
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fprintf(stderr, "startup +%7.1f ms %.*s\n", epoch_ms - start_epoch_ms(), static_cast<int>(step.size()),
               step.data());
  std::fflush(stderr);
}

void trace_startup(std::string_view step) {
  if (startup_trace_enabled()) trace_startup_at(step, clock_ms(CLOCK_REALTIME));
}

}  // namespace quip::shell
