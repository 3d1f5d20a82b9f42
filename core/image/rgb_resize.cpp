// Catmull-Rom resampling, separable: one pass down the columns into floats, one along the rows
// back to bytes (rounded and clamped), each output sample a normalised weighted sum of the
// source samples under the kernel's support (2, widened by the reduction factor); also cutting
// out a rectangle and the float-to-pixel-count rule the callers size their cuts with.
#include "image/rgb.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quip::image {
namespace {

// Catmull-Rom: the cubic convolution kernel with B = 0, C = 0.5.
float catmull_rom(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
  if (x < 2.0f) return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
  return 0.0f;
}

// The source samples and weights of every output position along one axis.
struct Taps {
  std::vector<uint32_t> first;   // first source index per output
  std::vector<uint32_t> count;   // number of source samples per output
  std::vector<float> weights;    // `count` weights per output, laid out in order
  std::vector<size_t> offset;    // start of each output's weights
};

Taps make_taps(uint32_t src_len, uint32_t dst_len) {
  constexpr float support = 2.0f;
  const float ratio = static_cast<float>(src_len) / static_cast<float>(dst_len);
  const float scale = std::max(ratio, 1.0f);
  const float reach = support * scale;
  Taps taps;
  taps.first.resize(dst_len);
  taps.count.resize(dst_len);
  taps.offset.resize(dst_len);
  for (uint32_t out = 0; out < dst_len; ++out) {
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    const int64_t lo = std::clamp<int64_t>(static_cast<int64_t>(std::floor(centre - reach)), 0, src_len - 1);
    const int64_t hi = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(centre + reach)), lo + 1, src_len);
    taps.first[out] = static_cast<uint32_t>(lo);
    taps.offset[out] = taps.weights.size();
    float sum = 0.0f;
    for (int64_t i = lo; i < hi; ++i) {
      const float d = (static_cast<float>(i) + 0.5f - centre) / scale;
      const float w = catmull_rom(d);
      taps.weights.push_back(w);
      sum += w;
    }
    taps.count[out] = static_cast<uint32_t>(hi - lo);
    if (sum != 0.0f) {
      for (size_t k = taps.offset[out]; k < taps.weights.size(); ++k) taps.weights[k] /= sum;
    } else {
      // No weight reached a sample (cannot happen with this kernel); take the first one.
      taps.weights[taps.offset[out]] = 1.0f;
    }
  }
  return taps;
}

uint8_t to_byte(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<uint8_t>(r);
}

}  // namespace

uint32_t to_pixel_count(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

RgbImage resize_catmull_rom(const RgbImage& src, uint32_t width, uint32_t height) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
  if (src.width == 0 || src.height == 0) return out;
  if (src.width == width && src.height == height) {
    out.pixels = src.pixels;
    return out;
  }

  // Vertical pass: src.width x height floats.
  const Taps vt = make_taps(src.height, height);
  std::vector<float> mid(static_cast<size_t>(src.width) * height * 3);
  const size_t src_row = static_cast<size_t>(src.width) * 3;
  for (uint32_t y = 0; y < height; ++y) {
    float* dst = &mid[static_cast<size_t>(y) * src_row];
    for (uint32_t k = 0; k < vt.count[y]; ++k) {
      const float w = vt.weights[vt.offset[y] + k];
      const uint8_t* row = &src.pixels[static_cast<size_t>(vt.first[y] + k) * src_row];
      for (size_t i = 0; i < src_row; ++i) dst[i] += w * static_cast<float>(row[i]);
    }
  }

  // Horizontal pass back to bytes.
  const Taps ht = make_taps(src.width, width);
  for (uint32_t y = 0; y < height; ++y) {
    const float* row = &mid[static_cast<size_t>(y) * src_row];
    uint8_t* dst = &out.pixels[static_cast<size_t>(y) * width * 3];
    for (uint32_t x = 0; x < width; ++x) {
      float acc[3] = {0.0f, 0.0f, 0.0f};
      for (uint32_t k = 0; k < ht.count[x]; ++k) {
        const float w = ht.weights[ht.offset[x] + k];
        const float* px = &row[static_cast<size_t>(ht.first[x] + k) * 3];
        acc[0] += w * px[0];
        acc[1] += w * px[1];
        acc[2] += w * px[2];
      }
      dst[x * 3 + 0] = to_byte(acc[0]);
      dst[x * 3 + 1] = to_byte(acc[1]);
      dst[x * 3 + 2] = to_byte(acc[2]);
    }
  }
  return out;
}

RgbImage crop(const RgbImage& src, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* from = &src.pixels[(static_cast<size_t>(top + y) * src.width + left) * 3];
    std::copy(from, from + static_cast<size_t>(width) * 3, &out.pixels[static_cast<size_t>(y) * width * 3]);
  }
  return out;
}

}  // namespace quip::image
