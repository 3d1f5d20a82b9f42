// Where LaMa runs: box merging, the windows cut from an area, the nearest-neighbour mask
// resize, the paste through a mask and the timing text.
#include <gtest/gtest.h>

#include "picture_helpers.h"
#include "steal/inpaint.h"
#include "steal/inpaint_internal.h"

namespace quip::steal {
namespace {

using namespace inpaint_detail;

TEST(InpaintLamaBoxes, RegionsAreWidenedByFourFifthsOfTheirHeightAndClipped) {
  const Region r{5, 10, 50, 20, false};  // h 10, g 8
  const auto boxes = lama_boxes(std::span(&r, 1), 52, 100);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FLOAT_EQ(boxes[0].x0, 0.0f);
  EXPECT_FLOAT_EQ(boxes[0].y0, 2.0f);
  EXPECT_FLOAT_EQ(boxes[0].x1, 52.0f);
  EXPECT_FLOAT_EQ(boxes[0].y1, 28.0f);
  EXPECT_FLOAT_EQ(boxes[0].hb, 10.0f);
}

TEST(InpaintLamaBoxes, OverlappingBoxesMergeIncludingChains) {
  struct Case {
    const char* name;
    std::vector<Region> regions;
    size_t boxes;
  } cases[] = {
      // Widened by 8 each, 100 apart: they stay apart.
      {"apart", {{0, 0, 10, 10}, {200, 0, 210, 10}}, 2},
      // 15 apart, widened by 8 each: they overlap.
      {"close pair", {{100, 100, 150, 110}, {165, 100, 200, 110}}, 1},
      // Touching edges do not overlap (strict comparisons).
      {"touching", {{100, 100, 150, 110}, {166, 100, 200, 110}}, 2},
      // The first and the third overlap only through the second.
      {"chain", {{100, 100, 150, 110}, {320, 100, 350, 110}, {165, 100, 305, 110}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto boxes = lama_boxes(c.regions, 1000, 1000);
    EXPECT_EQ(boxes.size(), c.boxes);
  }
  const auto chain = lama_boxes(cases[3].regions, 1000, 1000);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_FLOAT_EQ(chain[0].x0, 92.0f);
  EXPECT_FLOAT_EQ(chain[0].x1, 358.0f);
  EXPECT_FLOAT_EQ(chain[0].y0, 92.0f);
  EXPECT_FLOAT_EQ(chain[0].y1, 118.0f);
}

TEST(InpaintWindows, AWideAreaIsCutIntoSquareCellsOfItsLargerSide) {
  // hb 0 gives the margin 48: the area is 500..3500 across and 500..700 down.
  const LamaBox box{548, 548, 3452, 652, 0};
  const auto tall = box_windows(box, 4000, 2000);
  const std::vector<Window> want = {{500, 100, 1000, 1000}, {1500, 100, 1000, 1000}, {2500, 100, 1000, 1000}};
  EXPECT_EQ(tall, want);

  // In a picture less than 1000 high the window takes the whole height.
  const auto low = box_windows(box, 4000, 800);
  const std::vector<Window> want_low = {{500, 0, 1000, 800}, {1500, 0, 1000, 800}, {2500, 0, 1000, 800}};
  EXPECT_EQ(low, want_low);
}

TEST(InpaintWindows, AreasLargerThan1280AreSplitAndWindowsStayInsideThePicture) {
  const LamaBox box{0, 0, 2600, 1300, 10};
  const auto windows = box_windows(box, 2600, 1300);
  ASSERT_EQ(windows.size(), 3u * 2u);
  for (const Window& w : windows) {
    EXPECT_LE(w.w, 1280u);
    EXPECT_LE(uint64_t(w.x) + w.w, 2600u);
    EXPECT_LE(uint64_t(w.y) + w.h, 1300u);
  }
}

TEST(InpaintWindows, BoxesBeyondThePictureGiveWindowsInsideItOrNone) {
  const LamaBox boxes[] = {
      {5000, 5000, 100, 80, 30},  // reversed after clipping
      {0, 0, 0, 0, 0},
      {90, 70, 100, 80, 1e30f},
      {0, 0, 100, 80, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const LamaBox& b : boxes) {
    for (const Window& w : box_windows(b, 100, 80)) {
      EXPECT_GE(w.w, 1u);
      EXPECT_LE(uint64_t(w.x) + w.w, 100u);
      EXPECT_LE(uint64_t(w.y) + w.h, 80u);
    }
  }
}

TEST(InpaintResize, NearestNeighbourKeepsEveryByteAValueOfTheSource) {
  const std::vector<uint8_t> src = {1, 2, 3, 4};  // 2 x 2
  EXPECT_EQ(resize_nearest(src, 2, 2, 4, 4),
            (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
  EXPECT_EQ(resize_nearest(src, 2, 2, 1, 1), (std::vector<uint8_t>{4}));
  EXPECT_EQ(resize_nearest(src, 2, 2, 2, 2), src);
}

TEST(InpaintPaste, OnlyMaskedPixelsChangeAndTheEdgeIsRespected) {
  image::RgbImage pic = test::solid_picture(4, 3, 0, 0, 0);
  image::RgbImage win = test::solid_picture(2, 2, 9, 8, 7);
  const std::vector<uint8_t> mask = {255, 0, 1, 255};
  paste_through_mask(pic, mask, win, 3, 1);  // the right column falls outside
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const bool changed = (x == 3 && y == 1) || (x == 3 && y == 2);
      EXPECT_EQ(test::pixel_at(pic, x, y)[0], changed ? 9 : 0) << x << "," << y;
    }
  }
}

TEST(InpaintTiming, TheRunTimeTakesItsLargestUnitAndOnlyTheFractionItHas) {
  using std::chrono::nanoseconds;
  const struct {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0ns"},
      {640, "640ns"},
      {1'000, "1\u00b5s"},
      {1'500, "1.5\u00b5s"},
      {999'999, "999.999\u00b5s"},
      {12'030'000, "12.03ms"},
      {38'000'000, "38ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {2'000'000'001, "2.000000001s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_time_text(nanoseconds(c.ns)), c.text) << c.ns << " ns";
  }
}

TEST(InpaintTiming, TheLineNamesTheWindowAndTheTime) {
  EXPECT_EQ(lama_timing_line(154, 150, std::chrono::microseconds(1250)), "  lama 154\u00d7150 window in 1.25ms\n");
}

}  // namespace
}  // namespace quip::steal
