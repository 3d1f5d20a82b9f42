// The steps of text detection, callable one at a time (tests drive the post-processing with
// hand-made probability maps, without a session).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/rgb.h"
#include "text_detect/detect.h"

namespace quip::text_detect::detail {

struct WorkingSize {
  uint32_t width = 32;
  uint32_t height = 32;
};
// Each side scaled by max_side / longer side and taken to the nearest multiple of 32 (>= 32).
WorkingSize working_size(uint32_t width, uint32_t height, float max_side);

// The detector's input planes (R, G, B; ImageNet mean and deviation) of a working picture.
std::vector<float> detector_input(const image::RgbImage& working);

// One 4-connected set of text pixels (P >= 0.3) of the map, in map pixels.
struct TextComponent {
  uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // inclusive
  uint32_t n = 0;
  float mean_score = 0;
  float half_angle = 0;  // radians
  float raw_length = 0;
  float raw_thickness = 0;
};

// Every component of the map (map_w * map_h values, row-major), in the order their first pixels
// are met by a row-major scan. No size or score filter.
std::vector<TextComponent> find_text_components(std::span<const float> map, uint32_t map_w,
                                                uint32_t map_h);

// The regions of the components that pass the filter (n >= 12, mean score >= 0.5), scaled from
// a map of map_w x map_h to the picture, with light and flat read from the picture.
std::vector<DetectedRegion> regions_from_map(std::span<const float> map, uint32_t map_w,
                                             uint32_t map_h, const image::RgbImage& picture);

// Light and flat of one box from the picture's pixels around it (sets region.light / .flat).
void judge_surround(const image::RgbImage& picture, DetectedRegion& region);

}  // namespace quip::text_detect::detail
