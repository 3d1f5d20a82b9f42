// RGBA-to-RGB conversion and the separable triangle resampler. The resampler runs the vertical
// pass one output row at a time into a single float row and then the horizontal pass from it,
// so its extra memory is one source row whatever the picture's size.
#include "image/rgb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quip::image {
namespace {

// The weights of one axis: output index i reads source samples first[i] .. first[i] + count[i]
// - 1 with weights weights[offset[i] ...], normalised to sum 1.
struct AxisTaps {
  std::vector<uint32_t> first, count, offset;
  std::vector<float> weights;
};

AxisTaps triangle_taps(uint32_t src, uint32_t dst) {
  AxisTaps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double ratio = double(src) / double(dst);
  const double scale = std::max(ratio, 1.0);  // widen the support when shrinking
  const double support = scale;
  std::vector<double> w;
  for (uint32_t i = 0; i < dst; ++i) {
    const double center = (double(i) + 0.5) * ratio;
    int64_t left = std::max<int64_t>(0, int64_t(std::floor(center - support)));
    int64_t right = std::min<int64_t>(src, int64_t(std::ceil(center + support)));
    w.clear();
    double sum = 0;
    for (int64_t j = left; j < right; ++j) {
      double v = std::max(0.0, 1.0 - std::fabs((double(j) + 0.5 - center) / scale));
      w.push_back(v);
      sum += v;
    }
    // Trim zero weights at both ends; keep at least the nearest sample.
    size_t a = 0, b = w.size();
    while (a < b && w[a] == 0) ++a;
    while (b > a && w[b - 1] == 0) --b;
    if (a == b || sum <= 0) {
      int64_t nearest = std::clamp<int64_t>(int64_t(center), 0, int64_t(src) - 1);
      t.first[i] = uint32_t(nearest);
      t.count[i] = 1;
      t.offset[i] = uint32_t(t.weights.size());
      t.weights.push_back(1.0f);
      continue;
    }
    t.first[i] = uint32_t(left + int64_t(a));
    t.count[i] = uint32_t(b - a);
    t.offset[i] = uint32_t(t.weights.size());
    for (size_t k = a; k < b; ++k) t.weights.push_back(float(w[k] / sum));
  }
  return t;
}

uint8_t to_byte(float v) {
  float r = std::round(v);  // halves away from zero
  if (!(r > 0)) return 0;
  if (r > 255) return 255;
  return uint8_t(r);
}

}  // namespace

RgbImage rgb_from_rgba(uint32_t width, uint32_t height, std::string_view rgba) {
  RgbImage out;
  out.width = width;
  out.height = height;
  const size_t count = size_t(width) * size_t(height);
  out.pixels.resize(count * 3);
  const auto* in = reinterpret_cast<const uint8_t*>(rgba.data());
  uint8_t* o = out.pixels.data();
  for (size_t p = 0; p < count; ++p) {
    o[p * 3 + 0] = in[p * 4 + 0];
    o[p * 3 + 1] = in[p * 4 + 1];
    o[p * 3 + 2] = in[p * 4 + 2];
  }
  return out;
}

RgbImage resize_triangle(const RgbImage& src, uint32_t width, uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * size_t(height) * 3, 0);
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) return out;
  if (src.width == width && src.height == height) {
    out.pixels = src.pixels;
    return out;
  }

  const AxisTaps tv = triangle_taps(src.height, height);
  const AxisTaps th = triangle_taps(src.width, width);
  const size_t src_row = size_t(src.width) * 3;
  std::vector<float> row(src_row);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    const float* wv = tv.weights.data() + tv.offset[y];
    for (uint32_t k = 0; k < tv.count[y]; ++k) {
      const uint8_t* s = src.pixels.data() + size_t(tv.first[y] + k) * src_row;
      const float w = wv[k];
      for (size_t i = 0; i < src_row; ++i) row[i] += w * float(s[i]);
    }
    uint8_t* o = out.pixels.data() + size_t(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const float* wh = th.weights.data() + th.offset[x];
      const float* r = row.data() + size_t(th.first[x]) * 3;
      float acc0 = 0, acc1 = 0, acc2 = 0;
      for (uint32_t k = 0; k < th.count[x]; ++k) {
        acc0 += wh[k] * r[k * 3 + 0];
        acc1 += wh[k] * r[k * 3 + 1];
        acc2 += wh[k] * r[k * 3 + 2];
      }
      o[x * 3 + 0] = to_byte(acc0);
      o[x * 3 + 1] = to_byte(acc1);
      o[x * 3 + 2] = to_byte(acc2);
    }
  }
  return out;
}

}  // namespace quip::image
