// The 8-bit RGB picture that text detection, the template stealer and the seeing thread work on,
// the conversion of an RGBA frame into one, and the resamplers they need: triangle (bilinear)
// for detection and word lines, Catmull-Rom (bicubic) for the picture encoder's input, and
// cutting out a rectangle.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quip::image {

// Three bytes a pixel (red, green, blue), rows top to bottom; pixel (x, y) at (y * width + x) * 3.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The RGB picture of a width x height RGBA frame (at least width * height * 4 bytes). Alpha is
// dropped, not composited: a transparent pixel keeps its stored colour.
RgbImage rgb_from_rgba(uint32_t width, uint32_t height, std::string_view rgba);

// `src` resized to exactly width x height with a triangle filter whose support widens with the
// reduction factor (so shrinking averages every source pixel). A picture without pixels gives
// an all-black picture; a target side of 0 gives an empty picture.
RgbImage resize_triangle(const RgbImage& src, uint32_t width, uint32_t height);

// `src` resized to exactly width x height (both at least 1) with a Catmull-Rom filter whose
// support widens with the reduction factor. A picture without pixels gives a black picture.
RgbImage resize_catmull_rom(const RgbImage& src, uint32_t width, uint32_t height);

// The part of `src` from (left, top), width x height pixels; the caller keeps it inside.
RgbImage crop(const RgbImage& src, uint32_t left, uint32_t top, uint32_t width, uint32_t height);

// A 32-bit float made a pixel count: the fraction dropped, negative or NaN gives 0, values
// above the 32-bit range give its maximum.
uint32_t to_pixel_count(float value);

}  // namespace quip::image
