// The map-to-regions step of text detection on hand-made probability maps: components, their
// filter, moments and unclip geometry, the order of the result, and the light / flat judgement
// of the picture around each box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "support/rgb_pictures.h"
#include "text_detect/detect_internal.h"

namespace quip::text_detect {
namespace {

using detail::find_text_components;
using detail::regions_from_map;
using quip::test::solid_picture;

// Draws small probability maps and pictures by hand and compares what text detection makes of them
// with values worked out on paper. A map is first split into connected components, then
// regions_from_map filters them, widens their boxes and scales them from map to picture pixels.
// The light and flat flags depend on the picture alone, so those tests call judge_surround
// directly with a box. A slow, plain version of the same judgement further down serves as the
// reference for random input.
struct Map {
  uint32_t w, h;
  std::vector<float> p;
  Map(uint32_t w_, uint32_t h_) : w(w_), h(h_), p(size_t(w_) * h_, 0.0f) {}
  void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float v) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) p[size_t(y) * w + x] = v;
  }
  void set(uint32_t x, uint32_t y, float v) { p[size_t(y) * w + x] = v; }
};

// The end coordinates are exclusive and all three channels get the same value, so the result is
// grey. Nothing is clipped: the rectangle must lie inside the picture.
void paint(image::RgbImage& pic, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t v) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) pic.pixels[(size_t(y) * pic.width + x) * 3 + c] = v;
}

TEST(MapComponents, FourConnectedOnlyAndThreshold) {
  Map m(10, 10);
  m.set(2, 2, 0.9f);
  m.set(3, 3, 0.9f);   // touches the first only at a corner
  m.set(6, 6, 0.3f);   // exactly the threshold: text
  m.set(8, 8, 0.29f);  // below it: not text
  auto comps = find_text_components(m.p, m.w, m.h);
  ASSERT_EQ(comps.size(), 3u);
  // Components come in the order in which a row-by-row scan first meets them, which lets the test
  // address them by index.
  EXPECT_EQ(comps[0].min_x, 2u);
  EXPECT_EQ(comps[1].min_x, 3u);
  EXPECT_EQ(comps[2].min_x, 6u);
  for (const auto& c : comps) EXPECT_EQ(c.n, 1u);
}

TEST(MapComponents, NoWrapFromRowEndToNextRow) {
  Map m(5, 3);
  m.set(4, 0, 1.0f);  // last column of row 0
  // In a 5-wide map these two pixels have indices 4 and 5, so a neighbour test on the index alone
  // would join them.
  m.set(0, 1, 1.0f);  // first column of row 1: adjacent in memory only
  EXPECT_EQ(find_text_components(m.p, m.w, m.h).size(), 2u);
}

TEST(MapComponents, HorizontalBarMoments) {
  Map m(120, 20);
  m.fill(10, 8, 110, 12, 0.8f);  // 100 x 4
  auto comps = find_text_components(m.p, m.w, m.h);
  ASSERT_EQ(comps.size(), 1u);
  const auto& c = comps[0];
  EXPECT_EQ(c.n, 400u);
  EXPECT_FLOAT_EQ(c.half_angle, 0.0f);
  // Length and thickness come from the spread of the pixel positions, not from the box. For n
  // evenly spaced pixels the variance is (n*n - 1) / 12, and the square root of 12 times that is
  // sqrt(n*n - 1): sqrt(9999) = 99.995 for 100 columns and sqrt(15) = 3.873 for 4 rows.
  EXPECT_NEAR(c.raw_length, 99.995f, 1e-3);
  EXPECT_NEAR(c.raw_thickness, std::sqrt(15.0f), 1e-4);
  EXPECT_NEAR(c.mean_score, 0.8f, 1e-6);
  EXPECT_EQ(c.min_x, 10u);
  // The maximum is the last pixel inside, so it is one less than the exclusive end given to fill.
  EXPECT_EQ(c.max_x, 109u);
  EXPECT_EQ(c.min_y, 8u);
  EXPECT_EQ(c.max_y, 11u);
}

TEST(MapComponents, ThinLineHasThicknessOne) {
  Map m(50, 5);
  m.fill(5, 2, 45, 3, 1.0f);
  auto comps = find_text_components(m.p, m.w, m.h);
  ASSERT_EQ(comps.size(), 1u);
  // One row has no spread, so the formula alone would give sqrt(1 - 1) = 0; the thickness is held
  // at 1 or more.
  EXPECT_FLOAT_EQ(comps[0].raw_thickness, 1.0f);
}

TEST(MapComponents, WholeMapIsOneComponentWithoutRecursion) {
  // A fill that called itself for each of these 2.25 million pixels could exhaust the stack.
  Map m(1500, 1500);
  m.fill(0, 0, 1500, 1500, 0.9f);
  auto comps = find_text_components(m.p, m.w, m.h);
  ASSERT_EQ(comps.size(), 1u);
  EXPECT_EQ(comps[0].n, 1500u * 1500u);
}

TEST(MapRegions, SizeAndScoreFilter) {
  struct Case {
    const char* name;
    uint32_t pixels;
    float value;
    bool kept;
  } cases[] = {
      {"11 pixels", 11, 0.9f, false},
      {"12 pixels at exactly 0.5", 12, 0.5f, true},
      {"12 pixels below 0.5", 12, 0.49f, false},
      {"40 pixels", 40, 0.7f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Map m(60, 4);
    // The pixels form a single run on row 1 with one value, so the mean score has to equal that
    // value.
    m.fill(2, 1, 2 + c.pixels, 2, c.value);
    auto regions = regions_from_map(m.p, m.w, m.h, solid_picture(60, 4, 255, 255, 255));
    EXPECT_EQ(regions.size(), c.kept ? 1u : 0u);
    if (c.kept && !regions.empty()) { EXPECT_FLOAT_EQ(regions[0].score, c.value); }
  }
}

TEST(MapRegions, BarGeometryScaledToThePicture) {
  Map m(200, 40);
  m.fill(50, 18, 150, 22, 0.9f);  // 100 x 4
  image::RgbImage pic = solid_picture(100, 20, 255, 255, 255);  // the map is twice the picture
  auto regions = regions_from_map(m.p, m.w, m.h, pic);
  ASSERT_EQ(regions.size(), 1u);
  const auto& r = regions[0];
  // The box grows on each side by area * 1.6 / perimeter: 640 / 208 = 3.077 map pixels. The growth
  // comes before the scaling by 0.5, so the left edge is (50 - 3.077) * 0.5 = 23.46.
  const float d = 400.0f * 1.6f / ((4.0f + 100.0f) * 2.0f);
  EXPECT_NEAR(d, 3.077f, 1e-3);
  EXPECT_FLOAT_EQ(r.x0, (50.0f - d) * 0.5f);
  EXPECT_FLOAT_EQ(r.y0, (18.0f - d) * 0.5f);
  EXPECT_FLOAT_EQ(r.x1, (150.0f + d) * 0.5f);
  EXPECT_FLOAT_EQ(r.y1, (22.0f + d) * 0.5f);
  EXPECT_FLOAT_EQ(r.angle, 0.0f);
  // Length and thickness grow by the distance at both ends, starting from the values taken from
  // the moments and not from the box sides of 100 and 4.
  EXPECT_NEAR(r.length, (99.995f + 2 * d) * 0.5f, 1e-3);
  EXPECT_NEAR(r.thickness, (std::sqrt(15.0f) + 2 * d) * 0.5f, 1e-4);
}

TEST(MapRegions, BoxesAreClampedToThePicture) {
  Map m(40, 20);
  // The unclip distance is 120 * 1.6 / 86 = 2.23, so the unclamped box would run from -2.23 to
  // 42.23 across and down to 5.23. Three sides get cut at the picture; the lower edge does not.
  m.fill(0, 0, 40, 3, 0.9f);  // along the top edge, the whole width
  auto regions = regions_from_map(m.p, m.w, m.h, solid_picture(40, 20, 10, 10, 10));
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].x0, 0.0f);
  EXPECT_EQ(regions[0].y0, 0.0f);
  EXPECT_EQ(regions[0].x1, 40.0f);
  EXPECT_GT(regions[0].y1, 3.0f);
  EXPECT_LE(regions[0].y1, 20.0f);
}

TEST(MapRegions, OrderIsThatOfTheFirstPixelsRowByRow) {
  Map m(100, 30);
  m.fill(60, 10, 90, 13, 0.9f);  // first pixel on row 10, to the right
  m.fill(5, 12, 40, 15, 0.9f);   // first pixel on row 12, further left
  auto regions = regions_from_map(m.p, m.w, m.h, solid_picture(100, 30, 255, 255, 255));
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_GT(regions[0].x0, regions[1].x0);
  EXPECT_LT(regions[0].y0, regions[1].y0);
}

// A thick line at `degrees` (positive descending to the right, y downwards).
Map slanted(float degrees) {
  Map m(300, 300);
  const float a = degrees * 3.14159265f / 180.0f;
  // Steps of t run along the line and steps of s across it, both turned about the centre (150,
  // 150). No point lies more than about 101 pixels from the centre, so the unchecked set stays
  // inside the map.
  for (int t = -100; t <= 100; ++t)
    for (int s = -3; s <= 3; ++s) {
      int x = int(std::lround(150 + t * std::cos(a) - s * std::sin(a)));
      int y = int(std::lround(150 + t * std::sin(a) + s * std::cos(a)));
      m.set(uint32_t(x), uint32_t(y), 0.9f);
    }
  return m;
}

TEST(MapRegions, SlantBelowFourDegreesIsZero) {
  struct Case {
    float degrees;
    float expect_near;
  } cases[] = {{2.0f, 0.0f},     {3.5f, 0.0f},     {-3.5f, 0.0f},  {4.6f, 4.6f},
               {-4.6f, -4.6f},  {10.0f, 10.0f},   {-20.0f, -20.0f}, {35.0f, 35.0f}};
  // Angles under 4 degrees have to come back as exactly 0, in both directions, while 4.6 keeps its
  // value and sign. The tolerance of 0.4 allows for rounding the line to whole pixels.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    Map m = slanted(c.degrees);
    auto regions = regions_from_map(m.p, m.w, m.h, solid_picture(300, 300, 255, 255, 255));
    ASSERT_EQ(regions.size(), 1u);
    if (c.expect_near == 0.0f)
      EXPECT_EQ(regions[0].angle, 0.0f);
    else
      EXPECT_NEAR(regions[0].angle, c.expect_near, 0.4f);
    // The drawn length of 201 plus twice the unclip distance of a few pixels.
    EXPECT_GT(regions[0].length, 200.0f);
    EXPECT_LT(regions[0].length, 225.0f);
  }
}

TEST(MapRegions, ZeroSidePictureGivesEmptyBoxes) {
  Map m(32, 32);
  m.fill(4, 4, 20, 8, 0.9f);
  image::RgbImage pic;
  // The horizontal scale is 0 / 32 = 0, so both x edges fall on 0. The region is still returned,
  // and as there is no pixel to judge it gets the fallback of light and not flat.
  pic.width = 0;
  pic.height = 10;
  auto regions = regions_from_map(m.p, m.w, m.h, pic);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].x0, 0.0f);
  EXPECT_EQ(regions[0].x1, 0.0f);
  EXPECT_TRUE(regions[0].light);
  EXPECT_FALSE(regions[0].flat);
}

TEST(Surround, LightAndFlat) {
  struct Case {
    const char* name;
    uint8_t background;
    uint8_t text;
    bool noisy_surround;
    bool light, flat;
  } cases[] = {
      {"dark text on white", 250, 10, false, false, true},
      {"white text on black", 5, 240, false, true, true},
      {"light text on a busy surround", 60, 250, true, true, false},
      {"dark text on a busy surround", 200, 0, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::RgbImage pic = solid_picture(200, 100, c.background, c.background, c.background);
    // A third of the 3 x 3 cells drop to half the background, for example from 60 to 30. That is
    // further from the median than the 20 levels allowed, and the remaining two thirds are too few
    // for a flat surround.
    if (c.noisy_surround)
      for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 200; ++x)
          if ((x / 3 + y / 3) % 3 == 0) paint(pic, x, y, x + 1, y + 1, uint8_t(c.background / 2));
    // Inside the box: mostly background with strokes of text colour.
    paint(pic, 50, 40, 150, 60, c.background);
    // Sixteen strokes of 2 x 16 pixels cover 512 of the 2000 pixels in the box, about a quarter.
    // That is well above the twentieth cut off at each end, so the text colour decides its tail.
    for (uint32_t x = 52; x < 148; x += 6) paint(pic, x, 42, x + 2, 58, c.text);
    DetectedRegion r;
    r.x0 = 50;
    r.y0 = 40;
    r.x1 = 150;
    r.y1 = 60;
    detail::judge_surround(pic, r);
    EXPECT_EQ(r.light, c.light);
    EXPECT_EQ(r.flat, c.flat);
  }
}

TEST(Surround, WholePictureBoxHasNoSurround) {
  image::RgbImage pic = solid_picture(30, 20, 0, 0, 0);
  DetectedRegion r;
  r.x1 = 30;
  r.y1 = 20;
  // With no pixel outside the box there is no background to compare with, and the fallback
  // applies.
  detail::judge_surround(pic, r);
  EXPECT_TRUE(r.light);
  EXPECT_FALSE(r.flat);
}

TEST(Surround, SingleInsidePixelIsBothTails) {
  for (uint8_t inside : {uint8_t(255), uint8_t(0)}) {
    SCOPED_TRACE(int(inside));
    image::RgbImage pic = solid_picture(20, 20, 128, 128, 128);
    // With one inside pixel the indices 1 / 20 and 19 / 20 are both 0, so the same value serves as
    // dark and bright tail. Against a background of 128, the value 255 gives -127 <= 127, which is
    // light; 0 gives 128 <= -128, which is not.
    paint(pic, 10, 10, 11, 11, inside);
    DetectedRegion r;
    r.x0 = 10;
    r.y0 = 10;
    r.x1 = 11;
    r.y1 = 11;
    detail::judge_surround(pic, r);
    EXPECT_EQ(r.light, inside == 255);
    EXPECT_TRUE(r.flat);
  }
}

}  // namespace
}  // namespace quip::text_detect

namespace quip::text_detect {
namespace {

// The light / flat rule written plainly with full sorts, against which judge_surround is
// compared on random pictures and boxes.
void reference_judge(const image::RgbImage& pic, DetectedRegion& r) {
  // Converting a negative float to an unsigned type is undefined, so anything not above 0 becomes
  // 0 first.
  auto count = [](float v) { return v > 0 ? uint32_t(v) : 0u; };
  // The margin is 35 percent of the box height but at least 4 pixels: a height of 20 gives 7, a
  // height of 10 gives 4 instead of 3.5.
  const float pad = std::max((r.y1 - r.y0) * 0.35f, 4.0f);
  std::vector<float> inside, surround;
  std::vector<std::array<int, 3>> rgb;
  for (uint32_t y = count(std::max(r.y0 - pad, 0.0f)); y < std::min(pic.height, count(r.y1 + pad)); ++y)
    for (uint32_t x = count(std::max(r.x0 - pad, 0.0f)); x < std::min(pic.width, count(r.x1 + pad)); ++x) {
      const uint8_t* p = &pic.pixels[(size_t(y) * pic.width + x) * 3];
      float l = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
      // The box is half open, so a pixel exactly on the right or lower edge belongs to the
      // surround.
      if (r.x0 <= float(x) && float(x) < r.x1 && r.y0 <= float(y) && float(y) < r.y1) {
        inside.push_back(l);
      } else {
        surround.push_back(l);
        rgb.push_back({p[0], p[1], p[2]});
      }
    }
  if (inside.empty() || surround.empty()) {
    r.light = true;
    r.flat = false;
    return;
  }
  std::sort(inside.begin(), inside.end());
  std::sort(surround.begin(), surround.end());
  // For an even count this is the upper of the two middle values; the channel medians below follow
  // the same rule.
  float bg = surround[surround.size() / 2];
  // The tails are the values one twentieth in from each end: with 2000 inside pixels, indices 100
  // and 1900. White text of 240 on black 5 gives 5 - 5 <= 240 - 5, so it is light. Equal distances
  // also count as light.
  r.light = (bg - inside[inside.size() / 20]) <= (inside[19 * inside.size() / 20] - bg);
  int med[3];
  for (int c = 0; c < 3; ++c) {
    std::vector<int> v;
    for (auto& t : rgb) v.push_back(t[c]);
    std::sort(v.begin(), v.end());
    med[c] = v[v.size() / 2];
  }
  size_t near = 0;
  for (auto& t : rgb)
    near += std::abs(t[0] - med[0]) < 20 && std::abs(t[1] - med[1]) < 20 && std::abs(t[2] - med[2]) < 20;
  // The share has to exceed 0.8: 4 near pixels out of 5 are not flat.
  r.flat = float(near) / float(rgb.size()) > 0.8f;
}

TEST(Surround, MatchesAPlainReferenceOnRandomPictures) {
  // The fixed seed makes every run use the same pictures, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    image::RgbImage pic;
    pic.width = 8 + next() % 90;
    pic.height = 8 + next() % 60;
    // Few levels, so ties and near-threshold medians are common.
    const uint32_t levels = 2 + next() % 40;
    pic.pixels.resize(size_t(pic.width) * pic.height * 3);
    // The low bits of such a generator repeat after few steps, so they are shifted out. With 2
    // levels the values are 0 and 127.
    for (auto& b : pic.pixels) b = uint8_t((next() >> 8) % levels * (255 / levels));
    DetectedRegion got;
    got.x0 = float(next() % pic.width) - 3.5f;
    got.y0 = float(next() % pic.height) - 2.25f;
    // The right edge is taken from the left edge before that is clamped. A start of -3.5 with the
    // smallest width ends at -2, so some boxes hold no pixel and reach the fallback, while others
    // run past the picture.
    got.x1 = got.x0 + 1 + float(next() % 50) + 0.5f;
    got.y1 = got.y0 + 1 + float(next() % 30) + 0.75f;
    got.x0 = std::max(got.x0, 0.0f);
    got.y0 = std::max(got.y0, 0.0f);
    DetectedRegion want = got;
    detail::judge_surround(pic, got);
    reference_judge(pic, want);
    ASSERT_EQ(got.light, want.light);
    ASSERT_EQ(got.flat, want.flat);
  }
}

}  // namespace
}  // namespace quip::text_detect
