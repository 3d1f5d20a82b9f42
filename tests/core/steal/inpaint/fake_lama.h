// A LaMa session stand-in for the word-removal tests: it checks the two inputs by name and
// shape, counts its runs, and answers one colour in the 0..1 or the 0..255 range, an error, or
// a short output.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "onnx/runtime.h"

namespace quip::steal::test {

// Input checks are EXPECTs, so a wrong tensor fails the test while the clean still gets its
// answer. The counters are plain fields: read them when no clean can be running.
class FakeLama final : public onnx::ModelSession {
 public:
  // Short keeps the full shape but delivers 1000 values, so shape and data disagree.
  enum class Answer { Unit, Bytes, Fail, Short };

  explicit FakeLama(std::array<uint8_t, 3> colour, Answer answer = Answer::Unit) : colour_(colour), answer_(answer) {}

  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }

  quip::Result<std::vector<onnx::FloatTensor>> run(std::span<const onnx::InputTensor> inputs) override {
    // Counted before anything can fail, so failed and short runs are included.
    ++runs;
    EXPECT_EQ(inputs.size(), 2u);
    // An EXPECT does not stop the function, so this guards the indexing.
    if (inputs.size() == 2) {
      EXPECT_EQ(inputs[0].name, "image");
      EXPECT_EQ(inputs[0].shape, (std::vector<int64_t>{1, 3, 512, 512}));
      EXPECT_EQ(inputs[1].name, "mask");
      EXPECT_EQ(inputs[1].shape, (std::vector<int64_t>{1, 1, 512, 512}));
      const auto image = std::get<std::span<const float>>(inputs[0].data);
      const auto mask = std::get<std::span<const float>>(inputs[1].data);
      EXPECT_EQ(image.size(), 3u * 512 * 512);
      EXPECT_EQ(mask.size(), 512u * 512);
      masked_inputs = 0;
      // Channels lie one after another, so pixel p is at p, size + p and 2 * size + p. The size
      // condition keeps those reads in bounds.
      for (size_t p = 0; p < mask.size() && image.size() == 3 * mask.size(); ++p) {
        EXPECT_TRUE(mask[p] == 0.0f || mask[p] == 1.0f);
        if (mask[p] == 1.0f) {
          ++masked_inputs;
          // The words are hidden from the model.
          EXPECT_EQ(image[p], 0.0f);
          EXPECT_EQ(image[mask.size() + p], 0.0f);
          EXPECT_EQ(image[2 * mask.size() + p], 0.0f);
        }
      }
    }
    if (answer_ == Answer::Fail) return quip::error("the model broke");
    onnx::FloatTensor out;
    out.shape = {1, 3, 512, 512};
    const size_t plane = 512 * 512;
    out.data.resize(answer_ == Answer::Short ? 1000 : plane * 3);
    // Skipped for Short, whose 1000 values are fewer than one plane of 262144.
    for (size_t c = 0; c < 3 && answer_ != Answer::Short; ++c) {
      // A colour of 255 becomes 255.0 for Bytes and 1.0 otherwise.
      const float v = answer_ == Answer::Bytes ? float(colour_[c]) : float(colour_[c]) / 255.0f;
      std::fill_n(out.data.begin() + static_cast<std::ptrdiff_t>(c * plane), plane, v);
    }
    std::vector<onnx::FloatTensor> all;
    all.push_back(std::move(out));
    return all;
  }

  int runs = 0;
  // Restarted by each run with two inputs, so it describes the latest one, not a total.
  size_t masked_inputs = 0;

 private:
  std::array<uint8_t, 3> colour_;
  Answer answer_;
  std::vector<std::string> inputs_{"image", "mask"};
  std::vector<std::string> outputs_{"output"};
};

}  // namespace quip::steal::test
