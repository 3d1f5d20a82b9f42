/*
 * Times functions and prints the results, one line per report. alternate and repeat collect the
 * seconds of each round through time_once, Times reduces them to a minimum and a median, and
 * report turns two such sets into a ratio judged against a goal. Seconds are kept throughout and
 * become milliseconds only in print.
 */
#include "support/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quip::bench {

double time_once(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Times::min() const {
  return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
}

// Sorts a copy, so seconds keeps the order of the rounds. An even count averages the middle two:
// 1, 2, 3 and 10 give 2.5.
double Times::median() const {
  if (seconds.empty()) return 0;
  std::vector<double> s = seconds;
  std::sort(s.begin(), s.end());
  const size_t n = s.size();
  return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

// Both sides run in every round, so a machine that slows down or warms up midway affects both
// alike. prepare runs outside the timed part.
Compared alternate(int rounds, const Side& ours, const Side& baseline) {
  Compared c;
  for (int i = 0; i < rounds; ++i) {
    ours.prepare();
    c.ours.seconds.push_back(time_once(ours.run));
    baseline.prepare();
    c.baseline.seconds.push_back(time_once(baseline.run));
  }
  return c;
}

Times repeat(int rounds, const Side& side) {
  Times t;
  for (int i = 0; i < rounds; ++i) {
    side.prepare();
    t.seconds.push_back(time_once(side.run));
  }
  return t;
}

// The ratio follows the goal: with 2 s for ours and 6 s for the baseline, SpeedAtLeast gives 3 and
// the other kinds 0.33. A zero divisor gives 0.
double ratio(Goal goal, double ours_seconds, double baseline_seconds) {
  if (goal.kind == Goal::Kind::SpeedAtLeast) return ours_seconds > 0 ? baseline_seconds / ours_seconds : 0;
  return baseline_seconds > 0 ? ours_seconds / baseline_seconds : 0;
}

namespace {

std::string ms(double seconds) {
  char buf[32];
  const double v = seconds * 1e3;
  // Fewer decimals as times grow: 4.200, 250.0, 1500.
  std::snprintf(buf, sizeof buf, v < 10 ? "%.3f" : v < 1000 ? "%.1f" : "%.0f", v);
  return buf;
}

}  // namespace

void report(const std::string& label, const Compared& c, const std::string& baseline_label, Goal goal) {
  // The medians decide whether the goal is met; the ratio of the minima is only printed beside it.
  const double at_median = ratio(goal, c.ours.median(), c.baseline.median());
  const double at_min = ratio(goal, c.ours.min(), c.baseline.min());
  std::string verdict;
  char buf[96];
  switch (goal.kind) {
    case Goal::Kind::None:
      verdict = "(time ratio)";
      break;
    case Goal::Kind::TimeAtMost:
      std::snprintf(buf, sizeof buf, "time ratio, goal <= %.2f %s", goal.value,
                    at_median <= goal.value ? "met" : "MISSED");
      verdict = buf;
      break;
    case Goal::Kind::SpeedAtLeast:
      std::snprintf(buf, sizeof buf, "speed ratio, goal >= %.2f %s", goal.value,
                    at_median >= goal.value ? "met" : "MISSED");
      verdict = buf;
      break;
  }
  std::printf("%s: %s ms min, %s ms median; %s: %s ms min, %s ms median; ratio %.2f (min %.2f) %s\n",
              label.c_str(), ms(c.ours.min()).c_str(), ms(c.ours.median()).c_str(),
              baseline_label.c_str(), ms(c.baseline.min()).c_str(), ms(c.baseline.median()).c_str(),
              at_median, at_min, verdict.c_str());
  // Flushed at once, so that finished results survive a later abort when the output goes to a file
  // or pipe.
  std::fflush(stdout);
}

void report_times(const std::string& label, const Times& t) {
  std::printf("%s: %s ms min, %s ms median (%zu runs)\n", label.c_str(), ms(t.min()).c_str(),
              ms(t.median()).c_str(), t.seconds.size());
  std::fflush(stdout);
}

std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three, but never in front: 1234567
    // has six left at i = 1 and three at i = 4, giving 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace quip::bench
