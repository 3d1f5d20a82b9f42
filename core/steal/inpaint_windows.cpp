// Where LaMa runs: the boxes of the regions the flat fill left (merged while any two overlap),
// the square windows cut from each box, the nearest-neighbour resizing of a window mask to the
// model's fixed input, the paste through a window mask, and the timing text of a run. Pictures
// are resized with the stealer's shared triangle resampler (rgb.h).
#include <algorithm>
#include <cmath>

#include "steal/inpaint_internal.h"

namespace quip::steal::inpaint_detail {

std::vector<LamaBox> lama_boxes(std::span<const Region> regions, uint32_t width, uint32_t height) {
  const float W = float(width), H = float(height);
  std::vector<LamaBox> boxes;
  boxes.reserve(regions.size());
  for (const Region& r : regions) {
    const float h = r.y1 - r.y0;
    const float g = 0.8f * h;
    boxes.push_back({std::max(r.x0 - g, 0.0f), std::max(r.y0 - g, 0.0f), std::min(r.x1 + g, W),
                     std::min(r.y1 + g, H), h});
  }
  auto overlap = [](const LamaBox& i, const LamaBox& j) {
    return j.x1 > i.x0 && i.x1 > j.x0 && j.y1 > i.y0 && i.y1 > j.y0;
  };
  // The first overlapping pair is merged into the earlier box and the scan starts again, until
  // no two boxes overlap (a chain of overlaps ends as one box).
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < boxes.size() && !merged; ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        if (!overlap(boxes[i], boxes[j])) continue;
        LamaBox& a = boxes[i];
        const LamaBox& b = boxes[j];
        a.x0 = std::min(a.x0, b.x0);
        a.y0 = std::min(a.y0, b.y0);
        a.x1 = std::max(a.x1, b.x1);
        a.y1 = std::max(a.y1, b.y1);
        a.hb = std::max(a.hb, b.hb);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  return boxes;
}

std::vector<Window> box_windows(const LamaBox& box, uint32_t width, uint32_t height) {
  const float W = float(width), H = float(height);
  const float z = std::max(1.2f * box.hb, 48.0f);
  const float ax = std::max(box.x0 - z, 0.0f);
  const float aw = std::min(box.x1 + z, W) - ax;
  const float ay = std::max(box.y0 - z, 0.0f);
  const float ah = std::min(box.y1 + z, H) - ay;
  const uint32_t nx = std::max(to_px(std::ceil(aw / 1280.0f)), uint32_t{1});
  const uint32_t ny = std::max(to_px(std::ceil(ah / 1280.0f)), uint32_t{1});
  const float longer = float(std::max(width, height));

  std::vector<Window> out;
  for (uint32_t j = 0; j < ny; ++j) {
    for (uint32_t i = 0; i < nx; ++i) {
      const float top = float(j) * ah / float(ny) + ay;
      const float bottom = float(j + 1) * ah / float(ny) + ay;
      const float left = float(i) * aw / float(nx) + ax;
      const float right = float(i + 1) * aw / float(nx) + ax;
      const float s = std::min(std::max(bottom - top, right - left), longer);
      const uint32_t x = round_px(std::max(std::min((left + right) / 2.0f - s / 2.0f, W - s), 0.0f));
      const uint32_t y = round_px(std::max(std::min((top + bottom) / 2.0f - s / 2.0f, H - s), 0.0f));
      // A box from a region beyond the picture's edge can put the corner outside it.
      if (x >= width || y >= height) continue;
      const uint32_t side = to_px(s);
      Window w;
      w.x = x;
      w.y = y;
      w.w = std::max(std::min(width - x, side), uint32_t{1});
      w.h = std::max(std::min(height - y, side), uint32_t{1});
      out.push_back(w);
    }
  }
  return out;
}

std::vector<uint8_t> resize_nearest(std::span<const uint8_t> src, uint32_t sw, uint32_t sh, uint32_t dw,
                                    uint32_t dh) {
  std::vector<uint32_t> cols(dw);
  for (uint32_t x = 0; x < dw; ++x) {
    cols[x] = uint32_t(std::min<uint64_t>((uint64_t(x) * 2 + 1) * sw / (uint64_t(dw) * 2), sw - 1));
  }
  std::vector<uint8_t> out(size_t(dw) * dh);
  for (uint32_t y = 0; y < dh; ++y) {
    const uint64_t sy = std::min<uint64_t>((uint64_t(y) * 2 + 1) * sh / (uint64_t(dh) * 2), sh - 1);
    const uint8_t* row = src.data() + sy * sw;
    uint8_t* o = out.data() + size_t(y) * dw;
    for (uint32_t x = 0; x < dw; ++x) o[x] = row[cols[x]];
  }
  return out;
}

void paste_window(image::RgbImage& pic, std::span<const uint8_t> window_mask, std::span<const uint8_t> window_rgb,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Clipped to the picture, so a window that reaches past an edge writes nothing outside it.
  const uint32_t rows = y < pic.height ? std::min(h, pic.height - y) : 0;
  const uint32_t cols = x < pic.width ? std::min(w, pic.width - x) : 0;
  for (uint32_t j = 0; j < rows; ++j) {
    uint8_t* row = pic.pixels.data() + (size_t(y + j) * pic.width + x) * 3;
    for (uint32_t i = 0; i < cols; ++i) {
      const size_t k = size_t(j) * w + i;
      if (window_mask[k]) std::copy_n(window_rgb.data() + k * 3, 3, row + size_t(i) * 3);
    }
  }
}

std::string run_time_text(std::chrono::nanoseconds took) {
  struct Unit {
    int64_t ns;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
  const int64_t ns = std::max<int64_t>(took.count(), 0);
  const Unit* unit = &kUnits[3];
  for (const Unit& u : kUnits) {
    if (ns >= u.ns) {
      unit = &u;
      break;
    }
  }
  std::string text = std::to_string(ns / unit->ns);
  int64_t rest = ns % unit->ns;
  if (rest != 0) {
    // The remainder's digits, as many as the unit holds, with the trailing zeros dropped.
    std::string digits = std::to_string(rest);
    digits.insert(0, std::to_string(unit->ns).size() - 1 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + unit->name;
}

std::string lama_timing_line(uint32_t width, uint32_t height, std::chrono::nanoseconds took) {
  return "  lama " + std::to_string(width) + "×" + std::to_string(height) + " window in " +
         run_time_text(took) + "\n";
}

}  // namespace quip::steal::inpaint_detail
