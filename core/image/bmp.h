// The one BMP decoder: device-independent bitmaps as files carry them and as the clipboard does
// ("image/bmp": a BMP file; a bare DIB without the 14-byte file header is read too), decoded to
// 8-bit RGBA. Uncompressed and bit-field bitmaps of 1, 4, 8, 16, 24 and 32 bits; rows bottom-up
// for a positive height, top-down for a negative one. A 32-bit header that says BI_RGB but
// carries the alpha mask 0xFF000000 is read as bit fields (all-zero colour masks become the
// usual ones), so its fourth byte is alpha; otherwise a BI_RGB bitmap is opaque. Run-length and
// embedded JPEG or PNG bitmaps are not read.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/image.h"
#include "util/result.h"

namespace quip::image {

// Failures: "That picture couldn't be read." for anything but a readable bitmap, "That picture
// is too large." beyond `max_pixels`.
quip::Result<RgbaImage> decode_bmp(std::string_view bytes, uint64_t max_pixels = kDefaultMaxPixels);

}  // namespace quip::image
