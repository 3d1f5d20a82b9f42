// Word removal for the template stealer: `inpaint_regions` erases the marked words of an RGB
// picture in place. It masks the pixels to replace (whole boxes for small or hand-drawn regions,
// the letter strokes of larger detected text, grown by a few pixels, plus what the user
// painted), fills regions on a flat background with that background's mean colour, and
// repaints the rest with the LaMa model in square windows scaled to its 512 x 512 input.
// Windows inpainted for one frame of an animation are kept in the clean cache and pasted into
// later frames of the same sequence when their mask and surroundings have not changed.
//
// The caller holds the lock of `Steal` (a StealLease) for the whole call; the models record's
// LaMa session is only read, never loaded here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/rgb.h"
#include "steal/steal_state.h"
#include "steal/region_list.h"
#include "util/result.h"

namespace quip::steal {

// The LaMa model's fixed input side.
inline constexpr uint32_t kLamaSide = 512;

// Erases the words of `picture` (changed in place). `mask_plane`, when given, holds one byte a
// pixel, non-zero where the user painted for removal. `sequence` names the animation the frame
// belongs to; a different number or none empties the clean cache first. Errors: "LaMa isn't
// loaded" when windows need the model and models.lama is null, or the runtime's text of a
// failed run. After an error the picture may be partly changed and must be discarded.
quip::Status inpaint_regions(StealModels& models, image::RgbImage& picture, std::span<const Region> regions,
                             std::optional<std::span<const uint8_t>> mask_plane,
                             std::optional<uint64_t> sequence);

// Copies each pixel (i, j) of `window_image` whose byte in `window_mask` (window_image's size)
// is non-zero to pixel (x + i, y + j) of `picture`; no blending. Pixels beyond the picture's
// edges are left out.
void paste_through_mask(image::RgbImage& picture, std::span<const uint8_t> window_mask, const image::RgbImage& window_image,
                        uint32_t x, uint32_t y);

}  // namespace quip::steal
