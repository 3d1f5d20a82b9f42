// The 4-connected components of a picture's marked pixels, found by a flood fill with an
// explicit stack (no recursion, so a component as large as the picture is fine). Text
// detection groups its score map with it, the stealer the strokes the user painted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quip::image {

// For each component of the pixels where `marked(i)` holds (i = y * width + x), in the order of
// each component's first pixel in row order: `start()`, then `pixel(i, x, y)` for every pixel
// of it, then `end()`. Within a component pixels come in stack order, neighbours pushed left,
// right, up, down, so sums over them come out the same from run to run.
template <class Marked, class Start, class Pixel, class End>
void for_each_component(uint32_t width, uint32_t height, Marked marked, Start start, Pixel pixel, End end) {
  const size_t count = size_t(width) * height;
  std::vector<uint8_t> taken(count, 0);
  std::vector<size_t> stack;
  for (size_t seed = 0; seed < count; ++seed) {
    if (taken[seed] || !marked(seed)) continue;
    start();
    taken[seed] = 1;
    stack.push_back(seed);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const uint32_t x = uint32_t(i % width);
      const uint32_t y = uint32_t(i / width);
      pixel(i, x, y);
      auto visit = [&](size_t j) {
        if (!taken[j] && marked(j)) {
          taken[j] = 1;
          stack.push_back(j);
        }
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < width) visit(i + 1);
      if (y > 0) visit(i - width);
      if (y + 1 < height) visit(i + width);
    }
    end();
  }
}

}  // namespace quip::image
