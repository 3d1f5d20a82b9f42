// The 8-bit RGB picture that the template stealer and text detection work on, the conversion
// of an RGBA frame into one, and the triangle (bilinear) resampling both of them need.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quip::steal {

// Three bytes a pixel (red, green, blue), rows top to bottom; pixel (x, y) at (y * width + x) * 3.
struct RgbPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The RGB picture of a width x height RGBA frame (at least width * height * 4 bytes). Alpha is
// dropped, not composited: a transparent pixel keeps its stored colour.
RgbPicture rgb_from_rgba(uint32_t width, uint32_t height, std::string_view rgba);

// `src` resized to exactly width x height with a triangle filter whose support widens with the
// reduction factor (so shrinking averages every source pixel). A picture without pixels gives
// an all-black picture; a target side of 0 gives an empty picture.
RgbPicture resize_rgb_triangle(const RgbPicture& src, uint32_t width, uint32_t height);

}  // namespace quip::steal
