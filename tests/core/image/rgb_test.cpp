// The RGB picture helpers: RGBA to RGB (alpha dropped), the triangle resampler against a plain
// reference, and the float-to-pixel-count rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "image/rgb.h"

namespace quip::image {
namespace {

// The product is taken in size_t, so a large width and height can't wrap in 32 bits.
RgbImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage pic;
  pic.width = w;
  pic.height = h;
  for (size_t i = 0; i < size_t(w) * h; ++i) pic.pixels.insert(pic.pixels.end(), {r, g, b});
  return pic;
}

// Casting a float outside the target's range is undefined in C++, so negatives, NaN and huge
// values need an answer before the cast: zero for the first two, 2^32 - 1 for the last.
TEST(PixelCount, TruncatesAndSaturates) {
  EXPECT_EQ(to_pixel_count(3.99f), 3u);
  EXPECT_EQ(to_pixel_count(-2.5f), 0u);
  EXPECT_EQ(to_pixel_count(std::nanf("")), 0u);
  EXPECT_EQ(to_pixel_count(1e20f), 4294967295u);
  EXPECT_EQ(to_pixel_count(INFINITY), 4294967295u);
}

// The first pixel has alpha 0 and still gives 10, 20, 30, where blending over black would give 0,
// 0, 0. The second would come out at about half its values.
TEST(Rgb, AlphaIsDroppedNotComposited) {
  const std::string rgba = {char(10), char(20), char(30), char(0), char(200), char(100), char(50), char(128)};
  RgbImage pic = rgb_from_rgba(2, 1, rgba);
  EXPECT_EQ(pic.width, 2u);
  EXPECT_EQ(pic.height, 1u);
  EXPECT_EQ(pic.pixels, (std::vector<uint8_t>{10, 20, 30, 200, 100, 50}));
}

TEST(Rgb, TriangleResize) {
  // A flat colour stays flat at any size; identity is exact; an empty source is black.
  RgbImage flat = solid(37, 23, 90, 180, 45);
  for (auto [w, h] : {std::pair{37u, 23u}, {640u, 480u}, {5u, 3u}, {1u, 1u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    RgbImage out = resize_triangle(flat, w, h);
    ASSERT_EQ(out.pixels.size(), size_t(w) * h * 3);
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
      ASSERT_EQ(out.pixels[i], 90);
      ASSERT_EQ(out.pixels[i + 1], 180);
      ASSERT_EQ(out.pixels[i + 2], 45);
    }
  }
  RgbImage none;
  RgbImage black = resize_triangle(none, 4, 4);
  EXPECT_EQ(black.pixels, std::vector<uint8_t>(48, 0));

  // Halving a two-column picture averages the columns.
  RgbImage two;
  // One output pixel has its centre at 1.0 and both columns lie 0.5 away, so they weigh the same:
  // (0 + 200) / 2 = 100.
  two.width = 2;
  two.height = 1;
  two.pixels = {0, 0, 0, 200, 100, 50};
  RgbImage half = resize_triangle(two, 1, 1);
  EXPECT_EQ(half.pixels, (std::vector<uint8_t>{100, 50, 25}));
}

// The triangle filter written plainly in doubles, one output pixel at a time.
uint8_t reference_sample(const RgbImage& src, uint32_t w, uint32_t h, uint32_t ox, uint32_t oy, int c) {
  // Weighs source pixels 0 to s - 1 for output pixel i of d. The scale never drops below 1, so
  // enlarging still blends neighbours, while shrinking widens the triangle to cover all the source
  // pixels that fall into one output pixel.
  auto weights = [](uint32_t s, uint32_t d, uint32_t i) {
    double ratio = double(s) / d, scale = std::max(ratio, 1.0), center = (i + 0.5) * ratio;
    std::vector<std::pair<uint32_t, double>> out;
    double sum = 0;
    for (uint32_t j = 0; j < s; ++j) {
      double v = std::max(0.0, 1.0 - std::fabs((j + 0.5 - center) / scale));
      if (v > 0) out.emplace_back(j, v), sum += v;
    }
    // At the picture's edge part of the triangle lies outside, so without this division the
    // weights would sum to less than one and darken the border.
    for (auto& [j, v] : out) v /= sum;
    return out;
  };
  double acc = 0;
  for (auto [y, wy] : weights(src.height, h, oy))
    for (auto [x, wx] : weights(src.width, w, ox)) acc += wy * wx * src.pixels[(size_t(y) * src.width + x) * 3 + c];
  return uint8_t(std::clamp(std::round(acc), 0.0, 255.0));
}

TEST(Rgb, TriangleResizeMatchesAPlainReference) {
  // A fixed seed gives the same sizes and pixels on each run, so a failure can be repeated.
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    RgbImage src;
    src.width = 1 + next() % 40;
    src.height = 1 + next() % 40;
    // The top byte is used because the low bits of such a generator repeat after short cycles.
    for (size_t i = 0; i < size_t(src.width) * src.height * 3; ++i) src.pixels.push_back(uint8_t(next() >> 24));
    const uint32_t w = 1 + next() % 60, h = 1 + next() % 60;
    SCOPED_TRACE(std::to_string(src.width) + "x" + std::to_string(src.height) + " to " + std::to_string(w) + "x" +
                 std::to_string(h));
    RgbImage out = resize_triangle(src, w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          int want = reference_sample(src, w, h, x, y, c);
          int got = out.pixels[(size_t(y) * w + x) * 3 + c];
          // One level of difference is allowed for rounding between this double arithmetic and the
          // resampler's own.
          ASSERT_LE(std::abs(got - want), 1) << "at " << x << "," << y << " channel " << c;
        }
  }
}

}  // namespace
}  // namespace quip::image
