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

namespace {

using quip::image::RgbImage;

double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void report(const char* what, double ms, const char* baseline, double base_ms) {
  std::printf("%-36s %9.2f ms   %-28s %8.2f ms   ratio %6.1f\n", what, ms, baseline, base_ms, ms / base_ms);
  std::fflush(stdout);
}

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
  const double fit = median_ms(5, [&] { fitted = quip::image::resize_triangle(big, fw, fh); });
  const double copy_big = median_ms(5, [&] {
    std::vector<uint8_t> c(big.pixels);
    sink = c[c.size() / 3];
  });
  report("fit 4000x3000 to 1600x1200", fit, "copy of the source", copy_big);

  std::vector<float> clip;
  const double clip_ms = median_ms(9, [&] { clip = quip::seeing::clip_input_tensor(fitted); });
  const double floats_ms = median_ms(9, [&] { sink = to_floats(fitted.pixels); });
  report("encoder input from 1600x1200", clip_ms, "byte-to-float pass", floats_ms);

  // 24 lines of 600 x 40 pixels, the most a picture is read.
  const RgbImage page = textured(1600, 1200);
  const double lines_ms = median_ms(9, [&] {
    for (uint32_t i = 0; i < 24; ++i) {
      const RgbImage cut = quip::image::crop(page, 100, i * 48, 600, 40);
      const uint32_t w = quip::seeing::line_input_width(cut.width, cut.height);
      const RgbImage line = quip::image::resize_triangle(cut, w, quip::seeing::kLineHeight);
      sink = quip::seeing::line_input_tensor(line)[0];
    }
  });
  const double page_floats = median_ms(9, [&] { sink = to_floats(page.pixels); });
  report("24 recogniser lines", lines_ms, "byte-to-float of the frame", page_floats);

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
  const double group_ms = median_ms(201, [&] { ordered = quip::seeing::select_text_boxes(words); });
  const double sort_ms = median_ms(201, [&] {
    std::vector<quip::seeing::TextBox> copy = words;
    std::stable_sort(copy.begin(), copy.end(), quip::seeing::order_text_boxes);
    sink = copy.front().x0;
  });
  report("line grouping of 192 word regions", group_ms, "plain sort by centre", sort_ms);
  return ordered.size() == words.size() ? 0 : 1;
}
