// The progress throttle of downloads and library operations, driven by an injected clock.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "util/progress_throttle.h"

namespace quip {
namespace {

// Both lambdas capture this, so the Recorder must outlive its throttle and stay where it is. Time
// moves only when a test changes now.
struct Recorder {
  std::vector<std::pair<uint64_t, uint64_t>> events;
  int64_t now = 50000;
  ProgressThrottle make() {
    return ProgressThrottle([this](uint64_t d, uint64_t t) { events.emplace_back(d, t); },
                            [this] { return now; });
  }
};

TEST(Progress, OnlyFirstAndFinalWithin120ms) {
  Recorder r;
  auto p = r.make();
  // Reports come at 0, 10, up to 80 ms. The first passes and the other eight are dropped; 10 of 10
  // at 90 ms passes because done equals total.
  for (uint64_t d = 1; d <= 9; ++d) {
    p.report(d, 10);
    r.now += 10;
  }
  p.report(10, 10);
  EXPECT_EQ(r.events, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 10}, {10, 10}}));
}

TEST(Progress, FinalGoesOutOneMsAfterPrevious) {
  Recorder r;
  auto p = r.make();
  p.report(3, 4);
  r.now += 1;
  p.report(4, 4);
  EXPECT_EQ(r.events.size(), 2u);
}

TEST(Progress, ReportsAgainAfter120ms) {
  Recorder r;
  auto p = r.make();
  p.report(1, 100);
  // At 119 ms the report is dropped without restarting the window; at 120 ms the next passes.
  r.now += 119;
  p.report(2, 100);
  r.now += 1;
  p.report(3, 100);
  EXPECT_EQ(r.events, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 100}, {3, 100}}));
}

TEST(Progress, FinalResetsTheWindow) {
  Recorder r;
  auto p = r.make();
  p.report(1, 1);
  r.now += 50;
  p.report(1, 2);
  EXPECT_EQ(r.events.size(), 1u);
}

}  // namespace
}  // namespace quip
