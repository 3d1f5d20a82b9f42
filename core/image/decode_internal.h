// Pieces shared by the picture decoders of this module; not for callers outside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image.h"

namespace quip::image::detail {

inline constexpr const char* kUnreadable = "That picture couldn't be read.";
inline constexpr const char* kTooLarge = "That picture is too large.";

// A valid size within the pixel limit, checked in 64 bits before any pixel buffer exists.
inline quip::Status check_size(uint64_t w, uint64_t h, uint64_t max_pixels) {
  if (w == 0 || h == 0 || w > 0xFFFFFFFFull || h > 0xFFFFFFFFull) return quip::error(kUnreadable);
  if (w * h > max_pixels) return quip::error(kTooLarge);
  return quip::ok_status();
}

// The whole-number factor a picture is divided by so that its longer side stays at least
// max_side (and so below twice max_side); 1 when it is no longer than that.
inline uint32_t reduction_factor(uint32_t width, uint32_t height, uint32_t max_side) {
  const uint32_t longer = std::max(width, height);
  if (max_side == 0 || longer <= max_side) return 1;
  return longer / max_side;
}

// The PNG reducer: none when the picture is better decoded whole (small, or interlaced).
std::optional<quip::Result<ReducedImage>> decode_png_reduced(std::string_view bytes, uint32_t max_side,
                                                             uint64_t max_pixels);

// A progressive JPEG from its first DC scans alone (jpeg_dc.cpp): one pixel per 8 × 8 block,
// then reduced by a whole-number factor towards max_side. None for any other JPEG, a damaged
// one, or a 1/8 picture beyond the pixel limit. For files too large for libjpeg, which holds a
// progressive file's every coefficient in memory.
std::optional<ReducedImage> decode_progressive_jpeg_dc(std::string_view bytes, uint32_t max_side, uint64_t max_pixels);

}  // namespace quip::image::detail
