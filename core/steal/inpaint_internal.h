// The steps of the template stealer's word removal, apart so that tests can check each one:
// the stroke mask and its growing, the painted groups, the flat fill, the LaMa boxes and the
// windows cut from them, the nearest-neighbour mask resize, the paste and the timing text.
// inpaint.cpp strings them together; nothing here holds state or touches a model.
//
// Pictures are RGB, 3 bytes a pixel, rows top to bottom; planes are one byte a pixel in the
// same order. Every routine stays inside the picture whatever the regions say.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/rgb.h"
#include "steal/region_list.h"

namespace quip::steal::inpaint_detail {

// A float as a pixel coordinate or count: truncated toward zero, NaN and negatives 0, at most
// 2^32 - 1.
uint32_t to_px(float v);
// Nearest integer with halves away from zero, then as to_px.
uint32_t round_px(float v);

// Luma in 32-bit floats: 0.299 R + 0.587 G + 0.114 B.
float luma(const uint8_t* rgb);

// A box of whole pixels: columns x0..x1-1, rows y0..y1-1 (empty when x0 >= x1 or y0 >= y1).
struct PixelBox {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The region's box widened by `margin` on every side (floor of the near edges, ceil of the
// far ones) and clipped to the picture.
PixelBox margin_box(const Region& r, float margin, uint32_t width, uint32_t height);

// The stroke mask (0 or 255): whole boxes for small or drawn regions, only the pixels whose
// luma stands out from the surround for larger detected ones. `height_sum` receives the sum
// of every region's height.
std::vector<uint8_t> stroke_mask(const image::RgbImage& pic, std::span<const Region> regions, float* height_sum);

// The growing radius for `count` regions whose heights sum to `height_sum`.
uint32_t grow_radius(float height_sum, size_t count);

// The mask grown by a square of `radius` (rows first, then columns); 255 where set.
std::vector<uint8_t> grow_mask(std::span<const uint8_t> mask, uint32_t width, uint32_t height,
                               uint32_t radius);

// Marks every painted pixel of `plane` in `grown` and appends one region for each 4-connected
// group of painted pixels (its bounding box), in the order the groups were found.
void add_painted_groups(std::span<const uint8_t> plane, uint32_t width, uint32_t height,
                        std::vector<uint8_t>& grown, std::vector<Region>& regions);

// The median of one channel over RGB pixels (the upper median for an even count).
uint8_t channel_median(std::span<const uint8_t> rgb_pixels, int channel);

// Fills every region that sits on a flat background with the mean colour of its near pixels
// and answers the regions left for LaMa, in order. `filled` (one byte a pixel) is set to 1
// where a pixel was filled.
std::vector<Region> flat_fill(image::RgbImage& pic, std::span<const uint8_t> grown,
                              std::span<const Region> regions, std::vector<uint8_t>& filled);

struct LamaBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, hb = 0;
};

// The regions left for LaMa, widened by 0.8 of their heights and clipped to the picture's
// edges, with overlapping boxes merged until no two overlap.
std::vector<LamaBox> lama_boxes(std::span<const Region> regions, uint32_t width, uint32_t height);

struct Window {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Window&) const = default;
};

// The windows of one box: its area cut into cells of at most 1280 pixels a side, each cell a
// square window of the larger of its sides (at most the picture's longer side). Windows that
// would start outside the picture are left out, so every window lies inside it.
std::vector<Window> box_windows(const LamaBox& box, uint32_t width, uint32_t height);

// Nearest-neighbour resize of a single plane.
std::vector<uint8_t> resize_nearest(std::span<const uint8_t> src, uint32_t sw, uint32_t sh, uint32_t dw,
                                    uint32_t dh);

// Copies the masked pixels of a window image (w x h mask bytes and RGB pixels) into the
// picture at (x, y); pixels that would fall outside the picture are left out.
void paste_window(image::RgbImage& pic, std::span<const uint8_t> window_mask, std::span<const uint8_t> window_rgb,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// A run's time in the largest unit it reaches (s, ms, µs or ns), with the decimal fraction
// when there is one and no trailing zeros: "1.5s", "12.03ms", "640ns".
std::string run_time_text(std::chrono::nanoseconds took);

// The line every model run writes to standard error while STEAL_DEBUG is present:
// "  lama 512×512 window in 38.2ms" and a line end.
std::string lama_timing_line(uint32_t width, uint32_t height, std::chrono::nanoseconds took);

}  // namespace quip::steal::inpaint_detail
