// The order of the word removal (mask, grow, painted groups, flat fill, LaMa windows) and the
// LaMa window itself: its input tensors, the run, the output read
// back as a picture, and the clean cache that saves runs across the frames of one animation.
#include "steal/inpaint.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "steal/clean_cache.h"
#include "steal/inpaint_internal.h"
#include "util/environment.h"

namespace quip::steal {

using namespace inpaint_detail;

namespace {

// One channel plane of the model's input or output, 512 × 512 = 262,144 values.
constexpr size_t kLamaPixels = size_t(kLamaSide) * kLamaSide;

// The window's mask bytes and pixels cut out of the picture.
struct WindowCut {
  // Row by row at the window's own width, so mask byte i and the three bytes at i * 3 in `pixels`
  // belong to the same pixel.
  std::vector<uint8_t> mask;
  image::RgbImage pixels;
  bool any_masked = false;
};

// The window must lie wholly inside the picture, as box_windows guarantees: the row copies here
// are not clipped, unlike those of paste_window.
WindowCut cut_window(const image::RgbImage& pic, std::span<const uint8_t> lama_mask, const Window& w) {
  WindowCut cut;
  cut.mask.resize(size_t(w.w) * w.h);
  cut.pixels.width = w.w;
  cut.pixels.height = w.h;
  cut.pixels.pixels.resize(size_t(w.w) * w.h * 3);
  for (uint32_t j = 0; j < w.h; ++j) {
    // A pixel index, used as it stands for the mask and times 3 for RGB. In a picture 100 wide,
    // row j = 2 of a window at (10, 5) starts at 7 * 100 + 10 = 710, byte 2130.
    const size_t src = size_t(w.y + j) * pic.width + w.x;
    std::copy_n(lama_mask.data() + src, w.w, cut.mask.data() + size_t(j) * w.w);
    std::copy_n(pic.pixels.data() + src * 3, size_t(w.w) * 3, cut.pixels.pixels.data() + size_t(j) * w.w * 3);
  }
  cut.any_masked = std::any_of(cut.mask.begin(), cut.mask.end(), [](uint8_t b) { return b != 0; });
  return cut;
}

// The window's pixels with every masked pixel black: what the cache compares between frames.
std::vector<uint8_t> window_context(const WindowCut& cut) {
  std::vector<uint8_t> context = cut.pixels.pixels;
  for (size_t i = 0; i < cut.mask.size(); ++i) {
    // The words under the mask must not count in the comparison, nor what earlier windows pasted
    // there.
    if (cut.mask[i]) std::fill_n(context.begin() + static_cast<std::ptrdiff_t>(i * 3), 3, uint8_t{0});
  }
  return context;
}

// `b` must be at least as long as `a`. Blacked-out bytes add nothing to the sum but still count in
// the divisor: with half the window masked, a difference of 4 in every other byte gives 2.
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
  return a.empty() ? 0.0 : double(sum) / double(a.size());
}


// The model's 512 x 512 output as a picture: values above 1.5 among the first 4096 mean the
// model answers 0..255, otherwise 0..1.
image::RgbImage output_picture(const std::vector<float>& values) {
  const size_t probe = std::min<size_t>(4096, values.size());
  const bool bytes = std::any_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(probe),
                                 [](float v) { return v > 1.5f; });
  const float factor = bytes ? 1.0f : 255.0f;
  image::RgbImage out;
  out.width = kLamaSide;
  out.height = kLamaSide;
  out.pixels.resize(kLamaPixels * 3);
  for (size_t c = 0; c < 3; ++c) {
    // The model answers plane by plane, the picture is interleaved: value c * 262,144 + p goes to
    // byte p * 3 + c.
    const float* plane = values.data() + c * kLamaPixels;
    for (size_t p = 0; p < kLamaPixels; ++p) {
      const float v = plane[p] * factor;
      // The negated test also sends NaN to 0, which the cast could not convert. Fractions are cut
      // off: 0.5 becomes 127.5, then 127.
      out.pixels[p * 3 + c] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : uint8_t(v);
    }
  }
  return out;
}

// Runs LaMa on one window and answers its result at the window's size.
quip::Result<image::RgbImage> run_lama(onnx::ModelSession& lama, const WindowCut& cut, const Window& w) {
  const image::RgbImage small = image::resize_triangle(cut.pixels, kLamaSide, kLamaSide);
  // Nearest neighbour keeps each mask byte a plain set or unset value; blending would invent
  // values in between.
  const std::vector<uint8_t> small_mask = resize_nearest(cut.mask, w.w, w.h, kLamaSide, kLamaSide);
  std::vector<float> image(kLamaPixels * 3, 0.0f);
  std::vector<float> mask(kLamaPixels, 0.0f);
  for (size_t p = 0; p < kLamaPixels; ++p) {
    if (small_mask[p]) {
      mask[p] = 1.0f;
      // The pixel stays 0 in all three channels, because `image` starts zero-filled.
      continue;
    }
    for (size_t c = 0; c < 3; ++c) image[c * kLamaPixels + p] = float(small.pixels[p * 3 + c]) / 255.0f;
  }
  // The tensors only view `image` and `mask`, so both vectors must outlive the run.
  const onnx::InputTensor inputs[] = {
      {"image", {1, 3, kLamaSide, kLamaSide}, std::span<const float>(image)},
      {"mask", {1, 1, kLamaSide, kLamaSide}, std::span<const float>(mask)},
  };
  const auto started = std::chrono::steady_clock::now();
  auto outputs = lama.run(inputs);
  if (outputs.ok() && env::is_set(env::kStealDebug)) {
    std::cerr << lama_timing_line(w.w, w.h, std::chrono::steady_clock::now() - started) << std::flush;
  }
  if (!outputs.ok()) return quip::error(outputs.error());
  if (outputs->empty()) return quip::error("The inpainting model gave no output.");
  const std::vector<float>& values = outputs->front().data;
  // A shorter output would be read past its end by output_picture; extra values are ignored.
  if (values.size() < kLamaPixels * 3) {
    return quip::error("The inpainting model gave " + std::to_string(values.size()) +
                       " values where a 512 × 512 picture needs " + std::to_string(kLamaPixels * 3) + ".");
  }
  return image::resize_triangle(output_picture(values), w.w, w.h);
}

quip::Status inpaint_window(StealModels& models, image::RgbImage& pic, std::span<const uint8_t> lama_mask,
                            const Window& w, std::optional<uint64_t> sequence) {
  // Cut from the picture as it is now, with the flat fills and earlier windows' pastes already in
  // it.
  WindowCut cut = cut_window(pic, lama_mask, w);
  if (!cut.any_masked) return quip::ok_status();
  std::vector<uint8_t> context = window_context(cut);
  if (sequence) {
    const CleanCacheEntry* hit = find_clean_window(models, w.x, w.y, w.w, w.h, cut.mask);
    if (hit && mean_difference(hit->context, context) < 3.0) {
      // A hit stores nothing new, so later frames are still compared with the frame that was
      // really inpainted, and slow changes cannot add up unnoticed.
      paste_window(pic, cut.mask, hit->result, w.x, w.y, w.w, w.h);
      return quip::ok_status();
    }
  }
  QUIP_TRY(image::RgbImage result, run_lama(*models.lama, cut, w));
  paste_window(pic, cut.mask, result.pixels, w.x, w.y, w.w, w.h);
  if (sequence) {
    // Comes after the paste because the moves empty the mask and the result.
    remember_clean_window(models, {w.x, w.y, w.w, w.h, std::move(cut.mask), std::move(context), std::move(result.pixels)});
  }
  return quip::ok_status();
}

}  // namespace

quip::Status inpaint_regions(StealModels& models, image::RgbImage& picture, std::span<const Region> regions,
                             std::optional<std::span<const uint8_t>> mask_plane,
                             std::optional<uint64_t> sequence) {
  // The clean cache belongs to one animation: a new number, or a still, starts it afresh.
  if (!sequence || !models.cache_sequence || *models.cache_sequence != *sequence) {
    // With numbers 7, 7, none, 7 the cache is emptied at the first, third and fourth frame.
    clear_clean_cache(models);
    models.cache_sequence = sequence;
  }
  const uint32_t W = picture.width, H = picture.height;
  const size_t n = size_t(W) * H;
  if (picture.pixels.size() != n * 3) return quip::error("The picture's pixels do not match its size.");
  if (mask_plane && mask_plane->size() != n) return quip::error("The mask does not match the picture's size.");
  if (n == 0 || (regions.empty() && !mask_plane)) return quip::ok_status();  // nothing is marked

  float height_sum = 0.0f;
  // Must read the picture before flat_fill changes it, since strokes are found by their contrast
  // with the surround.
  const std::vector<uint8_t> strokes = stroke_mask(picture, regions, &height_sum);
  // Heights of 40 and 60 give a mean of 50 and a radius of 50 * 0.16 = 8.
  std::vector<uint8_t> grown = grow_mask(strokes, W, H, grow_radius(height_sum, regions.size()));

  std::vector<Region> all(regions.begin(), regions.end());
  // Added after the growing, so painted pixels are not widened and their groups do not affect the
  // radius.
  if (mask_plane) add_painted_groups(*mask_plane, W, H, grown, all);

  std::vector<uint8_t> filled;
  const std::vector<Region> for_lama = flat_fill(picture, grown, all, filled);

  // The grown mask becomes the LaMa mask in place: what is set and was not filled.
  std::vector<uint8_t>& lama_mask = grown;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    // A region left for LaMa can share pixels with one that was filled; those keep their flat
    // colour.
    lama_mask[i] = (grown[i] && !filled[i]) ? 255 : 0;
    any = any || lama_mask[i];
  }
  if (for_lama.empty() || !any) return quip::ok_status();
  // Checked only here, so a frame that the flat fill finishes needs no model.
  if (!models.lama) return quip::error("LaMa isn't loaded");

  for (const LamaBox& box : lama_boxes(for_lama, W, H)) {
    for (const Window& w : box_windows(box, W, H)) {
      QUIP_CHECK(inpaint_window(models, picture, lama_mask, w, sequence));
    }
  }
  return quip::ok_status();
}

void paste_through_mask(image::RgbImage& picture, std::span<const uint8_t> window_mask, const image::RgbImage& window_image,
                        uint32_t x, uint32_t y) {
  paste_window(picture, window_mask, window_image.pixels, x, y, window_image.width, window_image.height);
}

}  // namespace quip::steal
