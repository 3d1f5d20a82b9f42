// The clean cache's bound across a long animation: 300 frames whose caption drifts give a new
// rectangle each, and the cache keeps only the most recently used within its bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "steal/clean_cache.h"

namespace quip::steal {
namespace {

CleanCacheEntry window(uint32_t x, uint32_t side, uint8_t fill = 0) {
  const size_t n = size_t{side} * side;
  return {x, 10, side, side, std::vector<uint8_t>(n, 255), std::vector<uint8_t>(n * 3, fill),
          std::vector<uint8_t>(n * 3, fill)};
}

size_t sum_of(const StealModels& m) {
  size_t sum = 0;
  for (const auto& e : m.cache_entries) sum += cache_entry_bytes(e);
  return sum;
}

TEST(CleanCache, ThreeHundredDriftingFramesStayWithinTheBound) {
  StealModels m;
  EXPECT_EQ(m.cache_limit_bytes, size_t{256} << 20);
  // 300 windows of 512 x 512 would hold 525 MiB against the real bound; at 64 x 64 against a
  // bound scaled by the same factor (64) the bookkeeping is the same and the test stays quick.
  m.cache_limit_bytes = kCleanCacheBytes / 64;
  const size_t one = cache_entry_bytes(window(0, 64));
  for (uint32_t f = 0; f < 300; ++f) {
    remember_clean_window(m, window(f, 64));
    ASSERT_EQ(m.cache_bytes, sum_of(m)) << "frame " << f;
    ASSERT_LE(m.cache_bytes, m.cache_limit_bytes) << "frame " << f;
  }
  const size_t kept = m.cache_limit_bytes / one;
  ASSERT_LT(kept, 300u);
  EXPECT_EQ(m.cache_entries.size(), kept);
  // The newest are kept, in use order.
  EXPECT_EQ(m.cache_entries.back().x, 299u);
  EXPECT_EQ(m.cache_entries.front().x, 300u - kept);
}

TEST(CleanCache, UseOrderReplacementAndOversizedEntries) {
  StealModels m;
  const size_t one = cache_entry_bytes(window(0, 8));
  m.cache_limit_bytes = one * 3;
  for (uint32_t x : {1u, 2u, 3u}) remember_clean_window(m, window(x, 8));
  // A hit makes the rectangle the most recent, so the next insertion drops 2, not 1.
  ASSERT_NE(find_clean_window(m, 1, 10, 8, 8, std::vector<uint8_t>(64, 255)), nullptr);
  EXPECT_EQ(find_clean_window(m, 1, 10, 8, 8, std::vector<uint8_t>(64, 0)), nullptr) << "another mask misses";
  remember_clean_window(m, window(4, 8));
  std::vector<uint32_t> xs;
  for (const auto& e : m.cache_entries) xs.push_back(e.x);
  EXPECT_EQ(xs, (std::vector<uint32_t>{3, 1, 4}));
  // The same rectangle again replaces its entry instead of adding one.
  remember_clean_window(m, window(3, 8, 9));
  EXPECT_EQ(m.cache_entries.size(), 3u);
  EXPECT_EQ(m.cache_entries.back().result[0], 9);
  EXPECT_EQ(m.cache_bytes, sum_of(m));
  // A window bigger than the whole bound is not kept and drops nothing.
  remember_clean_window(m, window(5, 16));
  EXPECT_EQ(m.cache_entries.size(), 3u);
  EXPECT_EQ(m.cache_bytes, one * 3);
  clear_clean_cache(m);
  EXPECT_TRUE(m.cache_entries.empty());
  EXPECT_EQ(m.cache_bytes, 0u);
}

}  // namespace
}  // namespace quip::steal
