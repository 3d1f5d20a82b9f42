// The JSON form of detected text lines as the front end reads them: each 32-bit float written
// as the shortest decimal that reads back as the same float (not finite: null).
#pragma once

#include <string>
#include <vector>

#include "text_detect/detect.h"

namespace quip::app {

// Appends the shortest round-tripping decimal of `v` (or "null") to `out`.
void append_float_json(std::string& out, float v);

// [{"x0":..,"y0":..,"x1":..,"y1":..,"angle":..,"length":..,"thickness":..,"score":..,
//   "light":bool,"flat":bool}, ...] as compact text.
std::string regions_json(const std::vector<text_detect::DetectedRegion>& regions);

}  // namespace quip::app
