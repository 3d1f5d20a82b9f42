// Still pictures for the clipboard, the seeing thread and thumbnails: decoding PNG, JPEG, WebP,
// GIF (first frame) and BMP into 8-bit RGBA (whole, or reduced while decoding), and encoding
// RGBA as PNG and as a BMP file. The format is recognised from the
// content. Sizes are checked with 64-bit arithmetic against a pixel limit before any pixel
// buffer is allocated, so a hostile header cannot make a huge allocation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::image {

// 8-bit RGBA, rows top to bottom, width * height * 4 bytes.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string pixels;
};

// 100 megapixels: well above any meme, well below what would exhaust memory (400 MB of RGBA).
inline constexpr uint64_t kDefaultMaxPixels = 100'000'000;

// Decodes the first (or only) frame. Failures: "That picture couldn't be read." for content
// that is no supported picture or is damaged, "That picture is too large." beyond the limit.
quip::Result<RgbaImage> decode_still(std::string_view bytes, uint64_t max_pixels = kDefaultMaxPixels);

// A picture decoded at reduced size, with the size it has in the file.
struct ReducedImage {
  RgbaImage image;
  uint32_t source_width = 0;
  uint32_t source_height = 0;
};

// Decodes the first frame at a reduced size where the decoder can, so that a huge picture never
// occupies its full size in memory: JPEG through libjpeg's DCT scaling (M/8), PNG row by row
// into an alpha-weighted box average of whole-number factor, WebP through libwebp's scaler.
// The result's longer side is at least min(max_side, the source's longer side) and, for these
// three formats, below twice max_side; callers resize it to the exact size they want. Pictures
// that are already small enough come back whole, as decode_still gives them. `max_pixels`
// limits the decoded buffer (for GIF, BMP and interlaced PNG, which are decoded whole, the
// source); the source of the reducing decoders only has to be a valid picture.
quip::Result<ReducedImage> decode_still_reduced(std::string_view bytes, uint32_t max_side,
                                                uint64_t max_pixels = kDefaultMaxPixels);

// A PNG file of the image, 8 bits per channel, RGBA.
quip::Result<std::string> encode_png(const RgbaImage& image);

// A device-independent bitmap: the 40-byte BITMAPINFOHEADER (height positive: rows bottom-up,
// 32 bits a pixel, BI_RGB) and the pixels as blue, green, red, 255, composited over white:
// c' = (c * a + (255 - a) * 255) / 255 (integer division).
std::string encode_dib(const RgbaImage& image);
// The same bitmap as a BMP file: the 14-byte file header ("BM", file size, pixel offset 54)
// before it.
std::string encode_bmp(const RgbaImage& image);

}  // namespace quip::image
