// Small builders of RGB pictures and planes for the word-removal tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/rgb.h"
#include "support/rgb_pictures.h"

namespace quip::steal::test {

using quip::test::solid_picture;

// Columns x0..x1-1, rows y0..y1-1, clipped to the picture.
inline void fill_rect(image::RgbImage& pic, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t r, uint8_t g,
                      uint8_t b) {
  for (uint32_t y = y0; y < std::min(y1, pic.height); ++y) {
    for (uint32_t x = x0; x < std::min(x1, pic.width); ++x) {
      uint8_t* p = pic.pixels.data() + (size_t(y) * pic.width + x) * 3;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
}

// A picture whose every pixel differs from its neighbours (no flat background anywhere).
inline image::RgbImage noise_picture(uint32_t w, uint32_t h, uint32_t seed = 1) {
  image::RgbImage pic;
  pic.width = w;
  pic.height = h;
  pic.pixels.resize(size_t(w) * h * 3);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& v : pic.pixels) {
    s = s * 1664525u + 1013904223u;
    v = uint8_t(s >> 24);
  }
  return pic;
}

inline size_t count_set(const std::vector<uint8_t>& plane) {
  return size_t(std::count_if(plane.begin(), plane.end(), [](uint8_t v) { return v != 0; }));
}

inline const uint8_t* pixel_at(const image::RgbImage& pic, uint32_t x, uint32_t y) {
  return pic.pixels.data() + (size_t(y) * pic.width + x) * 3;
}

}  // namespace quip::steal::test
