// The mask steps of the word removal: conversions, the stroke mask of small, drawn and large
// regions, growing, painted groups, the channel median and the flat fill.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "steal/inpaint_internal.h"
#include "picture_helpers.h"

namespace quip::steal {
namespace {

using namespace inpaint_detail;
using test::count_set;
using test::solid_picture;

TEST(InpaintConversions, FloatsBecomePixelCountsByTruncationWithSaturation) {
  struct Case {
    float in;
    uint32_t px;
    uint32_t rounded;
  } cases[] = {
      {0.0f, 0, 0},
      {2.5f, 2, 3},
      {3.49f, 3, 3},
      {-0.5f, 0, 0},
      {-7.0f, 0, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
      {1e20f, 4294967295u, 4294967295u},
      {std::numeric_limits<float>::infinity(), 4294967295u, 4294967295u},
      {1279.9f, 1279, 1280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_px(c.in), c.px);
    EXPECT_EQ(round_px(c.in), c.rounded);
  }
}

TEST(InpaintConversions, LumaWeightsTheChannels) {
  const uint8_t white[] = {255, 255, 255}, red[] = {100, 0, 0};
  EXPECT_NEAR(luma(white), 255.0f, 1e-3);
  EXPECT_FLOAT_EQ(luma(red), 0.299f * 100.0f);
}

// Asserts that `mask` is set exactly inside the box.
void expect_box(const std::vector<uint8_t>& mask, uint32_t width, PixelBox b) {
  for (size_t i = 0; i < mask.size(); ++i) {
    const uint32_t x = uint32_t(i % width), y = uint32_t(i / width);
    const bool inside = x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
    ASSERT_EQ(mask[i], inside ? 255 : 0) << "at " << x << "," << y;
  }
}

TEST(InpaintStrokeMask, SmallAndDrawnRegionsAreMaskedAsWholeBoxesWithTheirMargin) {
  image::RgbImage pic = solid_picture(120, 100, 200, 200, 200);
  struct Case {
    const char* name;
    Region region;
    PixelBox box;
  } cases[] = {
      // h 21.9: margin 2.19 -> floor(7.81) .. ceil(32.19), rows floor(7.81) .. ceil(34.09)
      {"height 21.9", {10, 10, 30, 31.9f, false}, {7, 7, 33, 35}},
      // h 10: margin 2 (the minimum)
      {"height 10", {20, 20, 40, 30, false}, {18, 18, 42, 32}},
      // drawn and tall: margin 5
      {"drawn height 50", {20, 20, 60, 70, true}, {15, 15, 65, 75}},
      // clipped to the picture
      {"past the edge", {-5, 90, 130, 99, false}, {0, 88, 120, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float sum = 0;
    const auto mask = stroke_mask(pic, std::span(&c.region, 1), &sum);
    EXPECT_FLOAT_EQ(sum, c.region.y1 - c.region.y0);
    expect_box(mask, pic.width, c.box);
  }
}

TEST(InpaintStrokeMask, TallDetectedTextKeepsOnlyPixelsThatStandOutFromTheSurround) {
  // Light grey background, a black bar (the "stroke") and a slightly darker patch whose luma
  // differs from the background by 30 (below the floor of 35) inside a region of height 22.
  image::RgbImage pic = solid_picture(100, 80, 200, 200, 200);
  test::fill_rect(pic, 20, 30, 40, 40, 0, 0, 0);
  test::fill_rect(pic, 50, 30, 60, 40, 170, 170, 170);
  const Region region{10, 20, 80, 42, false};
  float sum = 0;
  const auto mask = stroke_mask(pic, std::span(&region, 1), &sum);
  EXPECT_FLOAT_EQ(sum, 22.0f);
  EXPECT_EQ(count_set(mask), 20u * 10u);
  for (uint32_t y = 30; y < 40; ++y) {
    for (uint32_t x = 20; x < 40; ++x) ASSERT_EQ(mask[y * 100 + x], 255);
  }
  EXPECT_EQ(mask[35 * 100 + 55], 0);
}

TEST(InpaintStrokeMask, TheThresholdFollowsTheBrightestStrokes) {
  // Strokes of two strengths: d = 200 (white on black) covering more than 3% of the box, and
  // d = 60. The 97th-percentile difference is 200, so the threshold is 84 and the weak strokes
  // stay unmasked although they exceed 35.
  image::RgbImage pic = solid_picture(100, 60, 0, 0, 0);
  test::fill_rect(pic, 10, 20, 40, 40, 200, 200, 200);
  test::fill_rect(pic, 50, 20, 60, 40, 60, 60, 60);
  const Region region{5, 15, 90, 45, false};
  const auto mask = stroke_mask(pic, std::span(&region, 1), nullptr);
  EXPECT_EQ(count_set(mask), 30u * 20u);
  EXPECT_EQ(mask[30 * 100 + 55], 0);
  EXPECT_EQ(mask[30 * 100 + 15], 255);
}

TEST(InpaintGrow, RadiusIsASixthOfTheMeanHeightAndAtLeastThree) {
  EXPECT_EQ(grow_radius(0, 0), 3u);
  EXPECT_EQ(grow_radius(10, 1), 3u);     // 1.6 -> 2 -> 3
  EXPECT_EQ(grow_radius(200, 2), 16u);   // mean 100
  EXPECT_EQ(grow_radius(-500, 1), 3u);   // reversed regions
}

TEST(InpaintGrow, OnePixelGrowsIntoASquareClippedAtTheEdges) {
  const uint32_t w = 9, h = 7;
  std::vector<uint8_t> mask(w * h, 0);
  mask[3 * w + 4] = 255;
  mask[0] = 255;
  const auto grown = grow_mask(mask, w, h, 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const bool near_centre = std::abs(int(x) - 4) <= 2 && std::abs(int(y) - 3) <= 2;
      const bool near_corner = x <= 2 && y <= 2;
      ASSERT_EQ(grown[y * w + x], (near_centre || near_corner) ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(InpaintGrow, MatchesASquareDilationOnRandomMasks) {
  uint32_t state = 7;
  auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
  for (int round = 0; round < 60; ++round) {
    const uint32_t w = 1 + next() % 40, h = 1 + next() % 30, radius = next() % 7;
    const uint32_t density = 1 + next() % 60;
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    for (auto& v : mask) v = (next() % 1000 < density) ? 255 : 0;
    const auto grown = grow_mask(mask, w, h, radius);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        bool want = false;
        for (uint32_t yy = 0; yy < h && !want; ++yy) {
          for (uint32_t xx = 0; xx < w && !want; ++xx) {
            want = mask[yy * w + xx] && std::abs(int(xx) - int(x)) <= int(radius) &&
                   std::abs(int(yy) - int(y)) <= int(radius);
          }
        }
        ASSERT_EQ(grown[y * w + x], want ? 255 : 0)
            << "round " << round << " (" << w << "x" << h << " radius " << radius << ") at " << x << "," << y;
      }
    }
  }
}

TEST(InpaintPaintedGroups, EachFourConnectedGroupAddsItsBoundingBoxInIndexOrder) {
  const uint32_t w = 10, h = 6;
  std::vector<uint8_t> plane(w * h, 0), grown(w * h, 0);
  // An L shape at the top right, a diagonal pair at the bottom left (two groups).
  plane[0 * w + 7] = plane[0 * w + 8] = plane[1 * w + 8] = plane[2 * w + 8] = 1;
  plane[4 * w + 1] = 9;
  plane[5 * w + 2] = 200;
  std::vector<Region> regions = {{1, 1, 2, 2, false}};
  add_painted_groups(plane, w, h, grown, regions);
  ASSERT_EQ(regions.size(), 4u);
  struct Box {
    float x0, y0, x1, y1;
  } want[] = {{7, 0, 9, 3}, {1, 4, 2, 5}, {2, 5, 3, 6}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(regions[i + 1].x0, want[i].x0);
    EXPECT_EQ(regions[i + 1].y0, want[i].y0);
    EXPECT_EQ(regions[i + 1].x1, want[i].x1);
    EXPECT_EQ(regions[i + 1].y1, want[i].y1);
  }
  EXPECT_EQ(count_set(grown), 6u);  // painted pixels only, not grown
}

TEST(InpaintFlatFill, ChannelMedianIsTheUpperMedian) {
  const uint8_t px[] = {5, 1, 9, 3, 2, 8, 1, 3, 7, 4, 4, 6};  // R: 5 3 1 4 -> sorted 1 3 4 5
  EXPECT_EQ(channel_median(px, 0), 4);
  EXPECT_EQ(channel_median(px, 1), 3);  // 1 2 3 4
  EXPECT_EQ(channel_median(px, 2), 8);  // 9 8 7 6 -> 6 7 8 9
}

TEST(InpaintFlatFill, WordsOnAFlatBackgroundTakeTheMeanOfTheNearPixels) {
  image::RgbImage pic = solid_picture(60, 40, 100, 150, 200);
  test::fill_rect(pic, 20, 15, 40, 25, 0, 0, 0);  // the "words"
  // Inside the box (columns 14..45, rows 9..30): a row of near pixels that shifts the mean
  // and one far pixel that is left out of it.
  test::fill_rect(pic, 14, 10, 46, 11, 110, 150, 200);
  test::fill_rect(pic, 15, 9, 16, 10, 0, 0, 0);
  std::vector<uint8_t> grown(60 * 40, 0);
  for (uint32_t y = 15; y < 25; ++y) {
    for (uint32_t x = 20; x < 40; ++x) grown[y * 60 + x] = 255;
  }
  const Region region{20, 15, 40, 25, false};
  std::vector<uint8_t> filled;
  const auto rest = flat_fill(pic, grown, std::span(&region, 1), filled);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(count_set(filled), 200u);
  const uint8_t* p = pic.pixels.data() + (20 * 60 + 30) * 3;
  EXPECT_EQ(p[0], 101);  // (471 * 100 + 32 * 110) / 503 = 100.64
  EXPECT_EQ(p[1], 150);
  EXPECT_EQ(p[2], 200);
  EXPECT_EQ(pic.pixels[(9 * 60 + 15) * 3], 0);  // unmasked pixels are never changed
}

TEST(InpaintFlatFill, BusyOrTinySurroundingsGoToLama) {
  struct Case {
    const char* name;
    bool stripes;
    Region region;
  } cases[] = {
      {"striped background", true, {20, 15, 40, 25, false}},
      {"no context pixels outside the picture", false, {500, 500, 520, 510, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::RgbImage pic = solid_picture(60, 40, 100, 150, 200);
    if (c.stripes) {
      for (uint32_t x = 0; x < 60; x += 2) test::fill_rect(pic, x, 0, x + 1, 40, 0, 0, 0);
    }
    std::vector<uint8_t> grown(60 * 40, 0);
    const image::RgbImage before = pic;
    std::vector<uint8_t> filled;
    const auto rest = flat_fill(pic, grown, std::span(&c.region, 1), filled);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(pic.pixels, before.pixels);
    EXPECT_EQ(count_set(filled), 0u);
  }
}

TEST(InpaintFlatFill, APixelFilledForOneRegionKeepsItsColour) {
  // Two regions on halves of different colours whose boxes overlap at columns 46 and 47.
  image::RgbImage pic = solid_picture(100, 40, 10, 10, 10);
  test::fill_rect(pic, 50, 0, 100, 40, 240, 240, 240);
  std::vector<uint8_t> grown(100 * 40, 0);
  for (uint32_t y = 18; y < 22; ++y) {
    for (uint32_t x = 40; x < 60; ++x) grown[y * 100 + x] = 255;
  }
  const Region regions[] = {{5, 18, 45, 22, false}, {49, 18, 95, 22, false}};
  std::vector<uint8_t> filled;
  const auto rest = flat_fill(pic, grown, regions, filled);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(pic.pixels[(20 * 100 + 47) * 3], 10);  // filled by the first region, kept
  EXPECT_EQ(pic.pixels[(20 * 100 + 48) * 3], 240);
  EXPECT_EQ(pic.pixels[(20 * 100 + 58) * 3], 240);
  EXPECT_EQ(count_set(filled), 20u * 4u);
}

}  // namespace
}  // namespace quip::steal
