// Picture sizes read from headers only (JPEG, PNG, GIF, WebP, BMP, TIFF, PSD, HEIF, AVIF,
// JPEG XL); nothing is decoded. Every read is bounds-checked: hostile input gives nullopt, and
// so does a side of 0 or above 1,000,000 pixels, which no picture has.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quip {

struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;
};

std::optional<ImageSize> probe_image_size(std::string_view bytes);

}  // namespace quip
