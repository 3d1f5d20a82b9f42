// The index's work around the models for one picture: fitting a 12-megapixel picture to 1600
// pixels, building the picture encoder's 224 x 224 input, preparing 24 text lines for the
// recogniser, and putting 192 word regions into reading order. Each is compared with a
// baseline measured in the same run over the same data (a plain copy of the source, a
// byte-to-float pass over it, a plain sort of the regions).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "image/rgb.h"
#include "seeing/index_round.h"
#include "seeing/picture_words.h"
#include "support/timing.h"

namespace {

using quip::image::RgbImage;

namespace bench = quip::bench;

volatile float sink;

RgbImage textured(uint32_t w, uint32_t h) {
  RgbImage f;
  f.width = w;
  f.height = h;
  f.pixels.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  return f;
}

float to_floats(const std::vector<uint8_t>& bytes) {
  std::vector<float> out(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<float>(bytes[i]) / 255.0f;
  return out[out.size() / 2];
}

}  // namespace

int main() {
  const RgbImage big = textured(4000, 3000);
  const auto [fw, fh] = quip::seeing::fitted_frame_size(big.width, big.height);
  RgbImage fitted;
  bench::report("fit 4000x3000 to 1600x1200",
                bench::alternate(5, {[&] { fitted = quip::image::resize_triangle(big, fw, fh); }},
                                 {[&] {
                                   std::vector<uint8_t> c(big.pixels);
                                   sink = c[c.size() / 3];
                                 }}),
                "copy of the source");

  std::vector<float> clip;
  bench::report("encoder input from 1600x1200",
                bench::alternate(9, {[&] { clip = quip::seeing::clip_input_tensor(fitted); }},
                                 {[&] { sink = to_floats(fitted.pixels); }}),
                "byte-to-float pass");

  // 24 lines of 600 x 40 pixels, the most a picture is read.
  const RgbImage page = textured(1600, 1200);
  bench::report("24 recogniser lines",
                bench::alternate(9,
                                 {[&] {
                                   for (uint32_t i = 0; i < 24; ++i) {
                                     const RgbImage cut = quip::image::crop(page, 100, i * 48, 600, 40);
                                     const uint32_t w = quip::seeing::line_input_width(cut.width, cut.height);
                                     const RgbImage line = quip::image::resize_triangle(cut, w, quip::seeing::kLineHeight);
                                     sink = quip::seeing::line_input_tensor(line)[0];
                                   }
                                 }},
                                 {[&] { sink = to_floats(page.pixels); }}),
                "byte-to-float of the frame");

  // Reading order: 24 printed lines of 8 word regions each, centres jittered by a pixel or two,
  // grouped into lines against a plain sort of the same regions by centre.
  std::vector<quip::seeing::TextBox> words;
  for (int line = 23; line >= 0; --line) {
    for (int w = 7; w >= 0; --w) {
      const float jitter = static_cast<float>((line * 8 + w) % 3);
      words.push_back({w * 190.0f, line * 48.0f + jitter, w * 190.0f + 150, line * 48.0f + 36 + jitter});
    }
  }
  std::vector<quip::seeing::TextBox> ordered;
  bench::report("line grouping of 192 word regions",
                bench::alternate(201, {[&] { ordered = quip::seeing::select_text_boxes(words); }},
                                 {[&] {
                                   std::vector<quip::seeing::TextBox> copy = words;
                                   std::stable_sort(copy.begin(), copy.end(), quip::seeing::order_text_boxes);
                                   sink = copy.front().x0;
                                 }}),
                "plain sort by centre");
  return ordered.size() == words.size() ? 0 : 1;
}
