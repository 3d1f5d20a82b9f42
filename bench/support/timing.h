// Timing for the benchmarks: each side of a comparison runs several times, the two sides
// alternating so that a noisy neighbour or a warming cache hits both alike, and one line per
// comparison gives the minimum and the median of each side and their ratio against the goal.
//
// A ratio always reads "bigger is better" for a speed goal (the baseline's time over ours, as
// in "the scan runs at 0.9 of a streaming read's speed") and "smaller is better" for a time goal
// (our time over the baseline's, as in "bootstrap takes 1.2 times load_memes").
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quip::bench {

// Seconds taken by one call.
double time_once(const std::function<void()>& fn);

struct Times {
  std::vector<double> seconds;
  double min() const;
  double median() const;
};

// One side of a comparison: what is timed, and what runs untimed before each run.
struct Side {
  std::function<void()> run;
  std::function<void()> prepare = [] {};
};

struct Compared {
  Times ours;
  Times baseline;
};

// `rounds` runs of each side: ours, baseline, ours, baseline, ...
Compared alternate(int rounds, const Side& ours, const Side& baseline);
// `rounds` runs of one side.
Times repeat(int rounds, const Side& side);

struct Goal {
  enum class Kind { None, TimeAtMost, SpeedAtLeast };
  Kind kind = Kind::None;
  double value = 0;
  static Goal none() { return {}; }
  // Our time at most `times` the baseline's.
  static Goal time_at_most(double times) { return {Kind::TimeAtMost, times}; }
  // Our speed at least `fraction` of the baseline's (its time over ours).
  static Goal speed_at_least(double fraction) { return {Kind::SpeedAtLeast, fraction}; }
};

// The ratio of the goal's kind (a time ratio for Goal::none()).
double ratio(Goal goal, double ours_seconds, double baseline_seconds);

// "<label>: <ours> min/median ms; <baseline label>: min/median ms; ratio <median> (min <min>)
//  <goal> met/MISSED", flushed at once. (bench/run_all.sh reads the label and the ratio part.)
void report(const std::string& label, const Compared& c, const std::string& baseline_label,
            Goal goal = Goal::none());
// A measurement that has no baseline: "<label>: <min> ms min, <median> ms median".
void report_times(const std::string& label, const Times& t);

// Whole numbers with thousands separators, for labels ("100,000 memes").
std::string grouped(long long n);

}  // namespace quip::bench
