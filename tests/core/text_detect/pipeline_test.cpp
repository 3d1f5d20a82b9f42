// Text detection around the session, with a stand-in session: the working size, the input
// tensor, how the map is read back, and failures of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "image/rgb.h"
#include "support/rgb_pictures.h"
#include "support/result_matchers.h"
#include "text_detect/detect.h"
#include "text_detect/detect_internal.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::text_detect {
namespace {

using quip::test::solid_picture;

// A session that records its input and answers what the test's function makes of it.
class StandInSession : public onnx::ModelSession {
 public:
  using Answer = std::function<quip::Result<std::vector<onnx::FloatTensor>>(const onnx::InputTensor&)>;
  explicit StandInSession(Answer answer) : answer_(std::move(answer)) {}
  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  quip::Result<std::vector<onnx::FloatTensor>> run(std::span<const onnx::InputTensor> inputs) override {
    ++runs;
    EXPECT_EQ(inputs.size(), 1u);
    last_name = inputs[0].name;
    last_shape = inputs[0].shape;
    // std::get throws if the input is not a float tensor. The values are copied because the span
    // only views the caller's buffer, and tests read them after detection has returned.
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
  // Detection has to feed its tensor under this name; the input test compares it with last_name.
  std::vector<std::string> inputs_{"x"};
  std::vector<std::string> outputs_{"sigmoid_0.tmp_0"};
};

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

TEST(Detect, InputIsNormalisedPlanesOfTheWorkingSize) {
  StandInSession session([](const onnx::InputTensor&) {
    return std::vector<onnx::FloatTensor>{{{1, 1, 640, 1280}, std::vector<float>(640 * 1280, 0.0f)}};
  });
  auto regions = detect_text_regions(session, solid_picture(100, 50, 255, 0, 128), 1280);
  ASSERT_THAT(regions, IsOk());
  EXPECT_TRUE(regions->empty());
  EXPECT_EQ(session.last_name, "x");
  // Height comes before width in the shape, although the working size is 1280 wide and 640 high.
  EXPECT_EQ(session.last_shape, (std::vector<int64_t>{1, 3, 640, 1280}));
  ASSERT_EQ(session.last_input.size(), 3u * 640 * 1280);
  const size_t plane = 640 * 1280;
  // Each channel is divided by 255, then shifted and scaled by its own constants. The planes
  // follow one another as red, green and blue: the three checks read the first value of the first
  // plane, one inside the second and the last of the third. The picture has one colour, so
  // resizing cannot change the values.
  EXPECT_FLOAT_EQ(session.last_input[0], (1.0f - 0.485f) / 0.229f);
  EXPECT_FLOAT_EQ(session.last_input[plane + 7], (0.0f - 0.456f) / 0.224f);
  EXPECT_FLOAT_EQ(session.last_input[2 * plane + plane - 1], (128.0f / 255.0f - 0.406f) / 0.225f);
}

TEST(Detect, MapRegionsComeBackInPicturePixels) {
  // 100 x 50 works at 1280 x 640: a map block at 640..1280 x 320..400 lies at 50..100 x 25..31.25.
  StandInSession session([](const onnx::InputTensor&) {
    std::vector<float> map(640 * 1280, 0.0f);
    for (int y = 320; y < 400; ++y)
      for (int x = 640; x < 1280; ++x) map[size_t(y) * 1280 + x] = 0.95f;
    return std::vector<onnx::FloatTensor>{{{1, 1, 640, 1280}, std::move(map)}};
  });
  auto regions = detect_text_regions(session, solid_picture(100, 50, 200, 200, 200), 1280);
  ASSERT_THAT(regions, IsOk());
  ASSERT_EQ(regions->size(), 1u);
  const auto& r = (*regions)[0];
  // The distance is 81920 / 1440 = 56.89 map pixels, and one map pixel is 0.078125 picture pixels
  // on both axes. The left edge is then 583.11 * 0.078125 = 45.56, and the right edge would be
  // 104.44 if it were not clamped.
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
  auto regions = detect_text_regions(session, solid_picture(20, 20, 0, 0, 0), 1280);
  // The session's message has to arrive word for word, with nothing added in front.
  ASSERT_THAT(regions, ErrorIs("Got invalid dimensions for input: x"));
}

TEST(Detect, ShortOrMissingOutputIsAnErrorNotAnOverread) {
  // The value 0 stands for no output tensor at all, 100 for one far smaller than the 1280 x 1280
  // values that a 20 x 20 picture works at.
  for (size_t values : {size_t(0), size_t(100)}) {
    SCOPED_TRACE(values);
    StandInSession session([values](const onnx::InputTensor&) {
      std::vector<onnx::FloatTensor> out;
      if (values) out.push_back({{1, 1, 10, 10}, std::vector<float>(values, 0.9f)});
      return out;
    });
    auto regions = detect_text_regions(session, solid_picture(20, 20, 0, 0, 0), 1280);
    EXPECT_FALSE(regions.ok());
  }
}

TEST(Detect, ZeroSidePictureWorksOnBlack) {
  // The answer takes its size from the input it was given, so the map fits whatever working size
  // was chosen.
  StandInSession session([](const onnx::InputTensor& in) {
    return std::vector<onnx::FloatTensor>{
        {{1, 1, in.shape[2], in.shape[3]}, std::vector<float>(size_t(in.shape[2] * in.shape[3]), 0.0f)}};
  });
  image::RgbImage empty;
  empty.width = 0;
  empty.height = 40;
  auto regions = detect_text_regions(session, empty, 1280);
  ASSERT_THAT(regions, IsOk());
  // The missing width becomes the smallest side of 32 while the height of 40 is scaled to 1280.
  // With no pixels to sample, the tensor is filled as if the picture were black.
  EXPECT_EQ(session.last_shape, (std::vector<int64_t>{1, 3, 1280, 32}));
  EXPECT_FLOAT_EQ(session.last_input[0], (0.0f - 0.485f) / 0.229f);
}

}  // namespace
}  // namespace quip::text_detect
