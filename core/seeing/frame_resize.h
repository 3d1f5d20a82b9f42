// The frames of the seeing thread (8-bit RGB, the picture type of text detection) and what the
// index needs beyond detection's triangle resampling: a Catmull-Rom (bicubic) resize for the
// picture encoder's input, cutting out a rectangle, and turning floats into pixel counts.
#pragma once

#include <cstdint>

#include "steal/rgb.h"

namespace quip::seeing {

// RGB, three bytes a pixel, rows top to bottom.
using Frame = steal::RgbPicture;

// `src` resized to exactly width x height (both at least 1) with a Catmull-Rom filter whose
// support widens with the reduction factor. A frame without pixels gives a black frame.
Frame resize_catmull_rom(const Frame& src, uint32_t width, uint32_t height);

// The triangle (bilinear) resize of text detection, for the same frames.
inline Frame resize_triangle(const Frame& src, uint32_t width, uint32_t height) {
  return steal::resize_rgb_triangle(src, width, height);
}

// The part of `src` from (left, top), width x height pixels; the caller keeps it inside.
Frame crop_frame(const Frame& src, uint32_t left, uint32_t top, uint32_t width, uint32_t height);

// A 32-bit float made a pixel count: the fraction dropped, negative or NaN gives 0, values
// above the 32-bit range give its maximum.
uint32_t to_pixel_count(float value);

}  // namespace quip::seeing
