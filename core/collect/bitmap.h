// Device-independent bitmaps as the clipboard carries them ("image/bmp": a BMP file; a bare DIB
// without the file header is read too) decoded to 8-bit RGBA. Uncompressed and bit-field
// bitmaps of 1, 4, 8, 16, 24 and 32 bits; rows bottom-up for a positive height, top-down for a
// negative one. A 32-bit header that says BI_RGB but carries the alpha mask 0xFF000000 is read
// as bit fields (all-zero colour masks become the usual ones), so its fourth byte is alpha.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quip::collect {

struct DecodedBitmap {
  uint32_t width = 0, height = 0;
  std::string rgba;
};

inline constexpr uint64_t kBitmapMaxPixels = 100'000'000;

std::optional<DecodedBitmap> decode_bitmap(std::string_view bytes);

}  // namespace quip::collect
