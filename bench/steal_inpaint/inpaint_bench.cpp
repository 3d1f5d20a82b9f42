// Word removal on a 1920 x 1080 frame: (1) the masks and flat fill of words on an even
// background, against a plain copy of the picture as the baseline of the same run; (2) the
// frames of a 12-frame animation with and without a sequence number, with a stand-in model
// that costs about what resizing a window costs, to show the runs the clean cache saves.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "steal/inpaint.h"
#include "support/timing.h"

namespace {

using quip::Region;
using quip::image::RgbImage;

RgbImage frame(uint32_t w, uint32_t h, bool flat) {
  RgbImage pic{w, h, std::vector<uint8_t>(size_t(w) * h * 3, 230)};
  uint32_t s = 12345;
  if (!flat) {
    for (auto& v : pic.pixels) v = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
  }
  // Three lines of dark "words".
  for (uint32_t line = 0; line < 3; ++line) {
    for (uint32_t y = 100 + line * 400; y < 160 + line * 400; ++y) {
      for (uint32_t x = 300; x < 1600; x += 3) std::memset(&pic.pixels[(size_t(y) * w + x) * 3], 10, 6);
    }
  }
  return pic;
}

const std::vector<Region> kRegions = {{300, 100, 1600, 160, false}, {300, 500, 1600, 560, false}, {300, 900, 1600, 960, false}};

// Answers a flat grey after touching every input value once.
class StandInLama final : public quip::onnx::ModelSession {
 public:
  const std::vector<std::string>& input_names() const override { return names_; }
  const std::vector<std::string>& output_names() const override { return names_; }
  quip::Result<std::vector<quip::onnx::FloatTensor>> run(std::span<const quip::onnx::InputTensor> inputs) override {
    ++runs;
    float sum = 0;
    for (const auto& in : inputs) {
      for (float v : std::get<std::span<const float>>(in.data)) sum += v;
    }
    quip::onnx::FloatTensor out;
    out.shape = {1, 3, 512, 512};
    out.data.assign(3 * 512 * 512, sum > 0 ? 0.5f : 0.25f);
    std::vector<quip::onnx::FloatTensor> all;
    all.push_back(std::move(out));
    return all;
  }
  int runs = 0;

 private:
  std::vector<std::string> names_{"image", "mask"};
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  constexpr int kRounds = 10;
  const RgbImage flat = frame(1920, 1080, true);

  quip::steal::StealModels models;
  bool failed = false;
  size_t checksum = 0;
  int round = 0;
  quip::bench::report("flat fill of 3 lines on 1920x1080",
                      quip::bench::alternate(kRounds,
                                             {[&] {
                                               RgbImage pic = flat;
                                               failed |= !quip::steal::inpaint_regions(models, pic, kRegions,
                                                                                       std::nullopt, std::nullopt)
                                                              .ok();
                                             }},
                                             {[&] {
                                               RgbImage pic = flat;
                                               checksum += pic.pixels[size_t(round++) * 7];
                                             }}),
                      "a copy of the picture");
  if (failed) return 1;

  const RgbImage busy = frame(1920, 1080, false);
  auto animate = [&](bool with_sequence, int& runs) {
    auto lama = std::make_unique<StandInLama>();
    StandInLama* counter = lama.get();
    quip::steal::StealModels m;
    m.lama = std::move(lama);
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < 12; ++f) {
      RgbImage pic = busy;
      std::optional<uint64_t> seq;
      if (with_sequence) seq = 77;
      if (!quip::steal::inpaint_regions(m, pic, kRegions, std::nullopt, seq).ok()) return -1.0;
    }
    runs = counter->runs;
    return seconds_since(start) / 12;
  };
  int cached_runs = 0, uncached_runs = 0;
  const double cached = animate(true, cached_runs);
  const double uncached = animate(false, uncached_runs);
  if (cached < 0 || uncached < 0) return 1;
  std::printf("12 animation frames: %.1f ms a frame with the clean cache (%d model runs), %.1f ms without (%d runs); "
              "ratio %.2f\n",
              cached * 1e3, cached_runs, uncached * 1e3, uncached_runs, cached / uncached);
  return 0;
}
