// Which pixels the word removal replaces, and the cheap fill: the stroke mask (whole boxes for
// small or hand-drawn regions, letter strokes picked out by luma for larger text), its growing
// by a square, the groups the user painted, and the flat fill of regions on an even
// background. Everything is clipped to the picture; medians use nth_element, which picks the
// same element as a full sort.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "image/components.h"
#include "steal/inpaint_internal.h"

namespace quip::steal::inpaint_detail {

uint32_t to_px(float v) {
  if (!(v > 0.0f)) return 0;  // negatives and NaN
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

uint32_t round_px(float v) { return to_px(std::round(v)); }

float luma(const uint8_t* p) { return 0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]); }

PixelBox margin_box(const Region& r, float margin, uint32_t width, uint32_t height) {
  PixelBox b;
  b.x0 = to_px(std::floor(std::max(r.x0 - margin, 0.0f)));
  b.y0 = to_px(std::floor(std::max(r.y0 - margin, 0.0f)));
  b.x1 = std::min(width, to_px(std::ceil(r.x1 + margin)));
  b.y1 = std::min(height, to_px(std::ceil(r.y1 + margin)));
  return b;
}

namespace {

void fill_box(std::vector<uint8_t>& mask, uint32_t width, const PixelBox& b) {
  if (b.empty()) return;
  for (uint32_t y = b.y0; y < b.y1; ++y) {
    std::fill_n(mask.begin() + (size_t(y) * width + b.x0), b.x1 - b.x0, uint8_t{255});
  }
}

// The element at index `k` of the values in ascending order.
float kth_smallest(std::vector<float>& values, size_t k) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// Sets the pixels of the box whose luma differs from the surround's median by more than the
// box's own threshold.
void mark_strokes(const image::RgbImage& pic, std::vector<uint8_t>& mask, const PixelBox& b, float h) {
  const uint32_t r = to_px(std::max(0.25f * h, 3.0f));
  const uint32_t sx0 = b.x0 > r ? b.x0 - r : 0;
  const uint32_t sy0 = b.y0 > r ? b.y0 - r : 0;
  const uint32_t sx1 = uint32_t(std::min<uint64_t>(pic.width, uint64_t(b.x1) + r));
  const uint32_t sy1 = uint32_t(std::min<uint64_t>(pic.height, uint64_t(b.y1) + r));

  std::vector<float> surround;
  for (uint32_t y = sy0; y < sy1; ++y) {
    const bool row_in_box = y >= b.y0 && y < b.y1;
    for (uint32_t x = sx0; x < sx1; ++x) {
      if (row_in_box && x >= b.x0 && x < b.x1) continue;
      surround.push_back(luma(pic.pixels.data() + (size_t(y) * pic.width + x) * 3));
    }
  }
  const float bg = surround.empty() ? 128.0f : kth_smallest(surround, surround.size() / 2);
  if (b.empty()) return;

  const uint32_t bw = b.x1 - b.x0;
  std::vector<float> d;
  d.reserve(size_t(bw) * (b.y1 - b.y0));
  for (uint32_t y = b.y0; y < b.y1; ++y) {
    for (uint32_t x = b.x0; x < b.x1; ++x) {
      d.push_back(std::fabs(luma(pic.pixels.data() + (size_t(y) * pic.width + x) * 3) - bg));
    }
  }
  std::vector<float> sorted = d;
  const size_t k = size_t(uint64_t(sorted.size()) * 97 / 100);
  const float threshold = std::max(kth_smallest(sorted, k) * 0.42f, 35.0f);
  size_t i = 0;
  for (uint32_t y = b.y0; y < b.y1; ++y) {
    for (uint32_t x = b.x0; x < b.x1; ++x, ++i) {
      if (d[i] > threshold) mask[size_t(y) * pic.width + x] = 255;
    }
  }
}

}  // namespace

std::vector<uint8_t> stroke_mask(const image::RgbImage& pic, std::span<const Region> regions, float* height_sum) {
  std::vector<uint8_t> mask(size_t(pic.width) * pic.height, 0);
  float sum = 0.0f;
  for (const Region& region : regions) {
    const float h = region.y1 - region.y0;
    sum += h;
    const PixelBox b = margin_box(region, std::max(0.1f * h, 2.0f), pic.width, pic.height);
    if (h < 22.0f || region.drawn) {
      fill_box(mask, pic.width, b);
    } else {
      mark_strokes(pic, mask, b, h);
    }
  }
  if (height_sum) *height_sum = sum;
  return mask;
}

uint32_t grow_radius(float height_sum, size_t count) {
  if (count == 0) return 3;
  const float mean = height_sum / float(count);
  return std::max(round_px(mean * 0.16f), uint32_t{3});
}

namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// The horizontal pass along one row of `n` values: a value is set when a set value lies within
// `radius` of it on either side (the last set column seen from the left, then from the right).
void grow_row(const uint8_t* in, uint8_t* out, size_t n, uint64_t radius) {
  uint64_t last = kNone;
  for (size_t i = 0; i < n; ++i) {
    if (in[i]) last = i;
    if (last != kNone && i - last <= radius) out[i] = 255;
  }
  last = kNone;
  for (size_t i = n; i-- > 0;) {
    if (in[i]) last = i;
    if (last != kNone && last - i <= radius) out[i] = 255;
  }
}

}  // namespace

std::vector<uint8_t> grow_mask(std::span<const uint8_t> mask, uint32_t width, uint32_t height,
                               uint32_t radius) {
  std::vector<uint8_t> out(mask.size(), 0);
  // Only the bounding box of the set pixels, widened by the radius, can change.
  uint32_t min_x = width, max_x = 0, min_y = height, max_y = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = mask.data() + size_t(y) * width;
    const uint8_t* first = std::find_if(row, row + width, [](uint8_t v) { return v != 0; });
    if (first == row + width) continue;
    const uint8_t* last = std::find_if(std::make_reverse_iterator(row + width), std::make_reverse_iterator(row),
                                       [](uint8_t v) { return v != 0; }).base() - 1;
    min_x = std::min(min_x, uint32_t(first - row));
    max_x = std::max(max_x, uint32_t(last - row));
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  if (min_y > max_y) return out;
  const uint32_t x0 = min_x > radius ? min_x - radius : 0;
  const uint32_t x1 = uint32_t(std::min<uint64_t>(uint64_t(max_x) + radius, width - 1));
  const uint32_t y0 = min_y > radius ? min_y - radius : 0;
  const uint32_t y1 = uint32_t(std::min<uint64_t>(uint64_t(max_y) + radius, height - 1));
  const size_t span_w = size_t(x1 - x0) + 1;

  // Rows first.
  std::vector<uint8_t> rows(mask.size(), 0);
  for (uint32_t y = min_y; y <= max_y; ++y) {
    const size_t at = size_t(y) * width + x0;
    grow_row(mask.data() + at, rows.data() + at, span_w, radius);
  }
  // Then columns, walking rows in order with the last (then next) set row of every column.
  std::vector<uint64_t> seen(span_w, kNone);
  for (uint32_t y = y0; y <= y1; ++y) {
    const uint8_t* in = rows.data() + size_t(y) * width + x0;
    uint8_t* o = out.data() + size_t(y) * width + x0;
    for (size_t i = 0; i < span_w; ++i) {
      if (in[i]) seen[i] = y;
      if (seen[i] != kNone && y - seen[i] <= radius) o[i] = 255;
    }
  }
  std::fill(seen.begin(), seen.end(), kNone);
  for (uint32_t y = y1 + 1; y-- > y0;) {
    const uint8_t* in = rows.data() + size_t(y) * width + x0;
    uint8_t* o = out.data() + size_t(y) * width + x0;
    for (size_t i = 0; i < span_w; ++i) {
      if (in[i]) seen[i] = y;
      if (seen[i] != kNone && seen[i] - y <= radius) o[i] = 255;
    }
  }
  return out;
}

void add_painted_groups(std::span<const uint8_t> plane, uint32_t width, uint32_t height,
                        std::vector<uint8_t>& grown, std::vector<Region>& regions) {
  const size_t n = size_t(width) * height;
  for (size_t i = 0; i < n; ++i) {
    if (plane[i]) grown[i] = 255;
  }
  uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  auto start = [&] {
    min_x = width, min_y = height, max_x = 0, max_y = 0;
  };
  auto pixel = [&](size_t, uint32_t x, uint32_t y) {
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  };
  auto end = [&] {
    Region r;
    r.x0 = float(min_x);
    r.y0 = float(min_y);
    r.x1 = float(max_x) + 1.0f;
    r.y1 = float(max_y) + 1.0f;
    r.drawn = true;
    regions.push_back(r);
  };
  image::for_each_component(width, height, [&](size_t i) { return plane[i] != 0; }, start, pixel, end);
}

uint8_t channel_median(std::span<const uint8_t> rgb_pixels, int channel) {
  // A count per value gives the element of the sorted channel without sorting.
  size_t counts[256] = {};
  const size_t n = rgb_pixels.size() / 3;
  for (size_t i = 0; i < n; ++i) ++counts[rgb_pixels[i * 3 + size_t(channel)]];
  const size_t k = n / 2;
  size_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += counts[v];
    if (seen > k) return uint8_t(v);
  }
  return 0;
}

std::vector<Region> flat_fill(image::RgbImage& pic, std::span<const uint8_t> grown,
                              std::span<const Region> regions, std::vector<uint8_t>& filled) {
  filled.assign(size_t(pic.width) * pic.height, 0);
  std::vector<Region> for_lama;
  std::vector<uint8_t> context;
  for (const Region& region : regions) {
    const float h = region.y1 - region.y0;
    const PixelBox b = margin_box(region, 0.6f * h, pic.width, pic.height);
    context.clear();
    if (!b.empty()) {
      for (uint32_t y = b.y0; y < b.y1; ++y) {
        for (uint32_t x = b.x0; x < b.x1; ++x) {
          const size_t i = size_t(y) * pic.width + x;
          if (!grown[i]) context.insert(context.end(), pic.pixels.data() + i * 3, pic.pixels.data() + i * 3 + 3);
        }
      }
    }
    const size_t count = context.size() / 3;
    if (count <= 29) {
      for_lama.push_back(region);
      continue;
    }
    const int med[3] = {channel_median(context, 0), channel_median(context, 1), channel_median(context, 2)};
    uint64_t sum[3] = {0, 0, 0};
    uint64_t near = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = context.data() + i * 3;
      if (std::abs(p[0] - med[0]) < 16 && std::abs(p[1] - med[1]) < 16 && std::abs(p[2] - med[2]) < 16) {
        ++near;
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
      }
    }
    // near < 0.75 × count, in whole numbers.
    if (near * 4 < uint64_t(count) * 3) {
      for_lama.push_back(region);
      continue;
    }
    uint8_t colour[3];
    for (int c = 0; c < 3; ++c) {
      // The mean taken to the nearest integer, halves up (all values are non-negative).
      colour[c] = uint8_t(std::min<uint64_t>((2 * sum[c] + near) / (2 * near), 255));
    }
    for (uint32_t y = b.y0; y < b.y1; ++y) {
      for (uint32_t x = b.x0; x < b.x1; ++x) {
        const size_t i = size_t(y) * pic.width + x;
        if (grown[i] && !filled[i]) {
          std::copy_n(colour, 3, pic.pixels.data() + i * 3);
          filled[i] = 1;
        }
      }
    }
  }
  return for_lama;
}

}  // namespace quip::steal::inpaint_detail
