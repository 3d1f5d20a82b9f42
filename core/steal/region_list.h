// The regions of a clean request (the x-regions header): the `Region` record, its reader by the
// store's shared rules, and the list reader whose refusals are given the line and column in the
// text where the fault shows, as a JSON reader reports it ("missing field `y1` at line 1 column 34").
#pragma once

#include <string_view>
#include <vector>

#include "store/json.h"
#include "util/result.h"

namespace quip {

// An area of a picture to clean, in pixels.
struct Region {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool drawn = false;
};

}  // namespace quip

namespace quip::steal {

// One region: an object or the array [x0, y0, x1, y1, drawn?].
quip::Result<Region> read_region(const Json& value);
// The JSON text of one array of regions, refused without a position.
quip::Result<std::vector<Region>> read_regions_text(std::string_view text);
// The same, with the refusal's position in the text.
quip::Result<std::vector<Region>> read_region_list(std::string_view text);

}  // namespace quip::steal
