// Test helpers of the index tests: a scripted inference session, pictures made in the test
// (PNG through the image module, WebP thumbnails through libwebp), and a library whose memes
// point at those files.
#pragma once

#include <webp/encode.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"
#include "onnx/runtime.h"
#include "image/rgb.h"
#include "support/pictures.h"
#include "util/result.h"

namespace quip::seeing::test {

// A session whose run is a function of the test; it records every run's inputs.
class ScriptedSession : public onnx::ModelSession {
 public:
  using Script = std::function<quip::Result<std::vector<onnx::FloatTensor>>(
      const std::vector<int64_t>& shape, const std::vector<float>& data, int run)>;

  explicit ScriptedSession(Script script, std::string input = "x")
      : script_(std::move(script)), inputs_{std::move(input)}, outputs_{"out"} {}

  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }

  quip::Result<std::vector<onnx::FloatTensor>> run(std::span<const onnx::InputTensor> inputs) override {
    EXPECT_EQ(inputs.size(), 1u);
    if (inputs.empty()) return quip::error("no input");
    seen_names.push_back(inputs[0].name);
    seen_shapes.push_back(inputs[0].shape);
    const auto* floats = std::get_if<std::span<const float>>(&inputs[0].data);
    std::vector<float> data;
    if (floats) data.assign(floats->begin(), floats->end());
    last_input = data;
    return script_(inputs[0].shape, data, runs++);
  }

  int runs = 0;
  std::vector<std::string> seen_names;
  std::vector<std::vector<int64_t>> seen_shapes;
  std::vector<float> last_input;

 private:
  Script script_;
  std::vector<std::string> inputs_;
  std::vector<std::string> outputs_;
};

// A vision stand-in: the embedding is (3, 4) scaled by the run number + 1, so it normalises to
// (0.6, 0.8).
inline std::unique_ptr<ScriptedSession> fixed_vision() {
  return std::make_unique<ScriptedSession>(
      [](const std::vector<int64_t>&, const std::vector<float>&, int run)
          -> quip::Result<std::vector<onnx::FloatTensor>> {
        const float k = static_cast<float>(run + 1);
        return std::vector<onnx::FloatTensor>{onnx::FloatTensor{{1, 2}, {3.0f * k, 4.0f * k}}};
      },
      "pixel_values");
}

// A detector stand-in that finds nothing: an all-zero probability map of the input's size.
inline std::unique_ptr<ScriptedSession> blank_detector() {
  return std::make_unique<ScriptedSession>(
      [](const std::vector<int64_t>& shape, const std::vector<float>&, int)
          -> quip::Result<std::vector<onnx::FloatTensor>> {
        const int64_t h = shape.size() == 4 ? shape[2] : 0;
        const int64_t w = shape.size() == 4 ? shape[3] : 0;
        return std::vector<onnx::FloatTensor>{
            onnx::FloatTensor{{1, 1, h, w}, std::vector<float>(static_cast<size_t>(h * w), 0.0f)}};
      });
}

// A frame of one colour.
inline image::RgbImage solid_frame(uint32_t w, uint32_t h, uint8_t r = 200, uint8_t g = 100, uint8_t b = 50) {
  image::RgbImage f;
  f.width = w;
  f.height = h;
  f.pixels.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < f.pixels.size(); i += 3) {
    f.pixels[i] = r;
    f.pixels[i + 1] = g;
    f.pixels[i + 2] = b;
  }
  return f;
}

inline image::RgbaImage solid_rgba(uint32_t w, uint32_t h, uint32_t rgba = 0x3366ccff) {
  image::RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = static_cast<char>(rgba >> 24);
    img.pixels[i + 1] = static_cast<char>(rgba >> 16);
    img.pixels[i + 2] = static_cast<char>(rgba >> 8);
    img.pixels[i + 3] = static_cast<char>(rgba);
  }
  return img;
}

// A real PNG filled with one colour.
using quip::test::make_png;

inline std::string webp_bytes(uint32_t w, uint32_t h, uint32_t rgba = 0x3366ccff) {
  const image::RgbaImage img = solid_rgba(w, h, rgba);
  uint8_t* out = nullptr;
  const size_t n = WebPEncodeLosslessRGBA(reinterpret_cast<const uint8_t*>(img.pixels.data()),
                                          static_cast<int>(w), static_cast<int>(h),
                                          static_cast<int>(w * 4), &out);
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

}  // namespace quip::seeing::test
