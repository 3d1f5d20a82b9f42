// The regions of a clean request (the x-regions header): a JSON array of `Region`s read with the
// store's Region reader, whose refusals are given the line and column in the text where the
// fault shows, as a JSON reader reports it ("missing field `y1` at line 1 column 34").
#pragma once

#include <string_view>
#include <vector>

#include "store/readers.h"
#include "util/result.h"

namespace quip::steal {

quip::Result<std::vector<Region>> read_region_list(std::string_view text);

}  // namespace quip::steal
