// Text detection around the session, with a stand-in session: the working size, the input
// tensor, how the map is read back, failures of the run, and the RGB picture helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "steal/rgb.h"
#include "steal/text_detect.h"
#include "steal/text_detect_internal.h"

namespace quip::steal {
namespace {

// A session that records its input and answers what the test's function makes of it.
class StandInSession : public onnx::ModelSession {
 public:
  using Answer = std::function<quip::Result<std::vector<onnx::FloatTensor>>(const onnx::InputTensor&)>;
  explicit StandInSession(Answer answer) : answer_(std::move(answer)) {}
  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  // Records the call before answering, so tests can check the input even when the answer is an
  // error. The values are copied because the tensor holds just a view of memory owned by the
  // caller. std::get throws if the tensor holds anything but floats.
  quip::Result<std::vector<onnx::FloatTensor>> run(std::span<const onnx::InputTensor> inputs) override {
    ++runs;
    EXPECT_EQ(inputs.size(), 1u);
    last_name = inputs[0].name;
    last_shape = inputs[0].shape;
    auto data = std::get<std::span<const float>>(inputs[0].data);
    last_input.assign(data.begin(), data.end());
    return answer_(inputs[0]);
  }
  int runs = 0;
  std::string last_name;
  std::vector<int64_t> last_shape;
  std::vector<float> last_input;

 private:
  Answer answer_;
  std::vector<std::string> inputs_{"x"};
  std::vector<std::string> outputs_{"sigmoid_0.tmp_0"};
};

// Pixels are packed r, g, b without row padding. Widening to size_t before multiplying keeps the
// count from wrapping at 32 bits, and a zero side gives no pixels.
RgbPicture solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbPicture pic;
  pic.width = w;
  pic.height = h;
  for (size_t i = 0; i < size_t(w) * h; ++i) pic.pixels.insert(pic.pixels.end(), {r, g, b});
  return pic;
}

// Both sides are scaled by maximum / longer side, then brought to a multiple of 32 that is at
// least 32. For 850 x 300 at 1360 the width is 42.5 steps and goes up to 43, 1376; the height is
// 300 * 1.6 = 480 exactly. For 4000 x 10 the height would be 4.8 and is raised to 32. A zero side
// also becomes 32, and 0 x 0 must not divide by its longer side.
TEST(WorkingSize, ScalesTheLongerSideToTheMaximum) {
  struct Case {
    uint32_t w, h;
    float m;
    uint32_t wd, hd;
  } cases[] = {
      {100, 50, 1280, 1280, 640},  {1000, 500, 1600, 1600, 800}, {1, 1, 1280, 1280, 1280},
      {850, 300, 1360, 1376, 480}, {0, 0, 1280, 32, 32},         {0, 100, 1280, 32, 1280},
      {4000, 10, 1920, 1920, 32},  {640, 480, 960, 960, 736},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " M=" + std::to_string(c.m));
    auto ws = detail::working_size(c.w, c.h, c.m);
    EXPECT_EQ(ws.width, c.wd);
    EXPECT_EQ(ws.height, c.hd);
  }
}

// The reader works at a smaller maximum than the stealer for each of these sizes. A 10 x 10
// picture gets the same maxima as 600 x 400, so small pictures are enlarged before detection.
TEST(WorkingSize, CallersMaximumSides) {
  struct Case {
    uint32_t w, h;
    float stealer, reader;
  } cases[] = {
      {600, 400, 1280, 960}, {1000, 800, 1600, 1200}, {1500, 1000, 1920, 1600}, {10, 10, 1280, 960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(stealer_max_side(c.w, c.h), c.stealer);
    EXPECT_EQ(reader_max_side(c.w, c.h), c.reader);
  }
}

// Converting a float outside the target's range, or NaN, to an integer is undefined in C++, so
// these ends have to be handled before the cast: negatives and NaN give 0, large values the
// biggest uint32_t.
TEST(PixelCount, TruncatesAndSaturates) {
  EXPECT_EQ(detail::to_pixel_count(3.99f), 3u);
  EXPECT_EQ(detail::to_pixel_count(-2.5f), 0u);
  EXPECT_EQ(detail::to_pixel_count(std::nanf("")), 0u);
  EXPECT_EQ(detail::to_pixel_count(1e20f), 4294967295u);
  EXPECT_EQ(detail::to_pixel_count(INFINITY), 4294967295u);
}

// The tensor is planar with height before width: all red values, then all green, then all blue. A
// flat colour survives the resize unchanged, so the expected values follow from the colour alone.
TEST(Detect, InputIsNormalisedPlanesOfTheWorkingSize) {
  StandInSession session([](const onnx::InputTensor&) {
    return std::vector<onnx::FloatTensor>{{{1, 1, 640, 1280}, std::vector<float>(640 * 1280, 0.0f)}};
  });
  auto regions = detect_text_regions(session, solid(100, 50, 255, 0, 128), 1280);
  ASSERT_TRUE(regions.ok()) << regions.error();
  EXPECT_TRUE(regions->empty());
  EXPECT_EQ(session.last_name, "x");
  EXPECT_EQ(session.last_shape, (std::vector<int64_t>{1, 3, 640, 1280}));
  ASSERT_EQ(session.last_input.size(), 3u * 640 * 1280);
  const size_t plane = 640 * 1280;
  // The three probes take the first red value, one inside green and the last blue, so swapped
  // channels or interleaved values would show. Each is (value / 255 - mean) / deviation with its
  // channel's own pair, about 2.249, -2.036 and 0.426.
  EXPECT_FLOAT_EQ(session.last_input[0], (1.0f - 0.485f) / 0.229f);
  EXPECT_FLOAT_EQ(session.last_input[plane + 7], (0.0f - 0.456f) / 0.224f);
  EXPECT_FLOAT_EQ(session.last_input[2 * plane + plane - 1], (128.0f / 255.0f - 0.406f) / 0.225f);
}

TEST(Detect, MapRegionsComeBackInPicturePixels) {
  // 100 x 50 works at 1280 x 640: a map block at 640..1280 x 320..400 lies at 50..100 x 25..31.25.
  StandInSession session([](const onnx::InputTensor&) {
    std::vector<float> map(640 * 1280, 0.0f);
    // The block touches the map's right edge on purpose: growing it pushes that side past the
    // picture, which is what exercises the clamp on x1.
    for (int y = 320; y < 400; ++y)
      for (int x = 640; x < 1280; ++x) map[size_t(y) * 1280 + x] = 0.95f;
    return std::vector<onnx::FloatTensor>{{{1, 1, 640, 1280}, std::move(map)}};
  });
  auto regions = detect_text_regions(session, solid(100, 50, 200, 200, 200), 1280);
  ASSERT_TRUE(regions.ok()) << regions.error();
  ASSERT_EQ(regions->size(), 1u);
  const auto& r = (*regions)[0];
  // The box grows on each side by area * 1.6 / perimeter = 81920 / 1440, about 56.9 map pixels.
  // Both scales are 0.078125, so the region runs from about (45.6, 20.6) to (100, 35.7);
  // unclamped, x1 would be about 104.4.
  const float d = 640.0f * 80.0f * 1.6f / ((80.0f + 640.0f) * 2.0f);
  const float sx = 100.0f / 1280.0f, sy = 50.0f / 640.0f;
  EXPECT_FLOAT_EQ(r.x0, (640.0f - d) * sx);
  EXPECT_FLOAT_EQ(r.y0, (320.0f - d) * sy);
  EXPECT_FLOAT_EQ(r.x1, 100.0f);  // clamped to the width
  EXPECT_FLOAT_EQ(r.y1, (400.0f + d) * sy);
  EXPECT_NEAR(r.score, 0.95f, 1e-3);  // a float sum over 51,200 pixels
}

TEST(Detect, RunFailureIsPassedOnUnchanged) {
  StandInSession session([](const onnx::InputTensor&) -> quip::Result<std::vector<onnx::FloatTensor>> {
    return quip::error("Got invalid dimensions for input: x");
  });
  auto regions = detect_text_regions(session, solid(20, 20, 0, 0, 0), 1280);
  ASSERT_FALSE(regions.ok());
  EXPECT_EQ(regions.error(), "Got invalid dimensions for input: x");
}

// A 20 x 20 picture works at 1280 x 1280, so 1,638,400 values are needed. The first case returns
// no tensor at all. The second returns 100 values that agree with their own 10 x 10 shape, so the
// mismatch shows only against the working size.
TEST(Detect, ShortOrMissingOutputIsAnErrorNotAnOverread) {
  for (size_t values : {size_t(0), size_t(100)}) {
    SCOPED_TRACE(values);
    StandInSession session([values](const onnx::InputTensor&) {
      std::vector<onnx::FloatTensor> out;
      if (values) out.push_back({{1, 1, 10, 10}, std::vector<float>(values, 0.9f)});
      return out;
    });
    auto regions = detect_text_regions(session, solid(20, 20, 0, 0, 0), 1280);
    EXPECT_FALSE(regions.ok());
  }
}

// For 0 x 40 the height scales to 1280 and the empty width is raised to 32, so the session still
// gets a full tensor. The answer takes its map size from the input shape, which keeps it valid for
// whatever size was chosen.
TEST(Detect, ZeroSidePictureWorksOnBlack) {
  StandInSession session([](const onnx::InputTensor& in) {
    return std::vector<onnx::FloatTensor>{
        {{1, 1, in.shape[2], in.shape[3]}, std::vector<float>(size_t(in.shape[2] * in.shape[3]), 0.0f)}};
  });
  RgbPicture empty;
  empty.width = 0;
  empty.height = 40;
  auto regions = detect_text_regions(session, empty, 1280);
  ASSERT_TRUE(regions.ok()) << regions.error();
  EXPECT_EQ(session.last_shape, (std::vector<int64_t>{1, 3, 1280, 32}));
  EXPECT_FLOAT_EQ(session.last_input[0], (0.0f - 0.485f) / 0.229f);
}

// The alphas 0 and 128 are chosen to expose blending: over black the first pixel would turn to
// zeros and the second to roughly half its values.
TEST(Rgb, AlphaIsDroppedNotComposited) {
  const std::string rgba = {char(10), char(20), char(30), char(0), char(200), char(100), char(50), char(128)};
  RgbPicture pic = rgb_from_rgba(2, 1, rgba);
  EXPECT_EQ(pic.width, 2u);
  EXPECT_EQ(pic.height, 1u);
  EXPECT_EQ(pic.pixels, (std::vector<uint8_t>{10, 20, 30, 200, 100, 50}));
}

TEST(Rgb, TriangleResize) {
  // A flat colour stays flat at any size; identity is exact; an empty source is black.
  RgbPicture flat = solid(37, 23, 90, 180, 45);
  for (auto [w, h] : {std::pair{37u, 23u}, {640u, 480u}, {5u, 3u}, {1u, 1u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    RgbPicture out = resize_rgb_triangle(flat, w, h);
    ASSERT_EQ(out.pixels.size(), size_t(w) * h * 3);
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
      ASSERT_EQ(out.pixels[i], 90);
      ASSERT_EQ(out.pixels[i + 1], 180);
      ASSERT_EQ(out.pixels[i + 2], 45);
    }
  }
  RgbPicture none;
  RgbPicture black = resize_rgb_triangle(none, 4, 4);
  EXPECT_EQ(black.pixels, std::vector<uint8_t>(48, 0));

  // Halving a two-column picture averages the columns.
  RgbPicture two;
  two.width = 2;
  two.height = 1;
  two.pixels = {0, 0, 0, 200, 100, 50};
  // The output centre lies at 1.0, half a pixel from both source columns, so they weigh the same
  // and 0 and 200 give 100.
  RgbPicture half = resize_rgb_triangle(two, 1, 1);
  EXPECT_EQ(half.pixels, (std::vector<uint8_t>{100, 50, 25}));
}

}  // namespace
}  // namespace quip::steal

namespace quip::steal {
namespace {

// The triangle filter written plainly in doubles, one output pixel at a time.
uint8_t reference_sample(const RgbPicture& src, uint32_t w, uint32_t h, uint32_t ox, uint32_t oy, int c) {
  // Weights of the s source samples for output i of d. Shrinking widens the triangle by the ratio;
  // enlarging keeps it one sample wide. Dividing by the sum stops the edges from darkening: from 2
  // to 4 samples, output 0 is centred at 0.25 and reaches only sample 0 with weight 0.75, which
  // becomes 1.
  auto weights = [](uint32_t s, uint32_t d, uint32_t i) {
    double ratio = double(s) / d, scale = std::max(ratio, 1.0), center = (i + 0.5) * ratio;
    std::vector<std::pair<uint32_t, double>> out;
    double sum = 0;
    for (uint32_t j = 0; j < s; ++j) {
      double v = std::max(0.0, 1.0 - std::fabs((j + 0.5 - center) / scale));
      if (v > 0) out.emplace_back(j, v), sum += v;
    }
    for (auto& [j, v] : out) v /= sum;
    return out;
  };
  // The filter is separable, so a source pixel's weight is its row weight times its column weight.
  double acc = 0;
  for (auto [y, wy] : weights(src.height, h, oy))
    for (auto [x, wx] : weights(src.width, w, ox)) acc += wy * wx * src.pixels[(size_t(y) * src.width + x) * 3 + c];
  return uint8_t(std::clamp(std::round(acc), 0.0, 255.0));
}

TEST(Rgb, TriangleResizeMatchesAPlainReference) {
  // The fixed seed repeats the same 40 cases on each run, and unsigned overflow wraps by
  // definition. Sizes start at 1, so the reference never divides by zero, and the ranges give both
  // shrinking and enlarging.
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    RgbPicture src;
    src.width = 1 + next() % 40;
    src.height = 1 + next() % 40;
    for (size_t i = 0; i < size_t(src.width) * src.height * 3; ++i) src.pixels.push_back(uint8_t(next() >> 24));
    const uint32_t w = 1 + next() % 60, h = 1 + next() % 60;
    SCOPED_TRACE(std::to_string(src.width) + "x" + std::to_string(src.height) + " to " + std::to_string(w) + "x" +
                 std::to_string(h));
    RgbPicture out = resize_rgb_triangle(src, w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          int want = reference_sample(src, w, h, x, y, c);
          int got = out.pixels[(size_t(y) * w + x) * 3 + c];
          // One level of difference is allowed, since a sample near a half can round either way
          // when the sums are done in another order or precision. ASSERT stops at the first bad
          // sample instead of reporting thousands.
          ASSERT_LE(std::abs(got - want), 1) << "at " << x << "," << y << " channel " << c;
        }
  }
}

}  // namespace
}  // namespace quip::steal
