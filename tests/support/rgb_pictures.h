// Test-only: decoded RGB pictures built in the test (the encoded files are pictures.h's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/rgb.h"

namespace quip::test {

// A w x h picture of one colour.
inline image::RgbImage solid_picture(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  image::RgbImage pic;
  pic.width = w;
  pic.height = h;
  pic.pixels.resize(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    pic.pixels[i * 3] = r;
    pic.pixels[i * 3 + 1] = g;
    pic.pixels[i * 3 + 2] = b;
  }
  return pic;
}

}  // namespace quip::test
