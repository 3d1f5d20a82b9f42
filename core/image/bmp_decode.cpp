// The bitmap reader: the headers (file header optional), the colour masks and palette, then
// every row converted to RGBA, all reads checked against the buffer's end first.
#include "image/bmp.h"

#include <bit>
#include <cstring>

#include "image/decode_internal.h"

namespace quip::image {
namespace {

// Reads four bytes, lowest first. Nothing is checked here, so the caller must know that at + 4
// lies within the buffer. The casts to uint8_t keep bytes from 0x80 up from being sign-extended.
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Scales the masked value to 0..255.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  // Without this, a zero mask would lead to a division by zero below.
  if (!mask) return 0;
  // For mask 0x03E0 the shift is 5 and there are 5 bits, so max is 31; a value of 16 becomes (16 *
  // 255 + 15) / 31 = 132.
  int shift = std::countr_zero(mask);
  uint32_t bits = std::popcount(mask);
  uint32_t v = (pixel & mask) >> shift;
  // Shifting a 32-bit value by 32 is undefined, so a full mask gets its maximum directly.
  uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
  // Wider channels keep their top 8 bits: 1023 in 10 bits becomes 255.
  if (bits > 8) return static_cast<uint8_t>(v >> (bits - 8));
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

}  // namespace

// Works through headers, size limit, masks, palette and row bytes in that order; pixel storage is
// allocated only after the buffer is known to hold every row.
quip::Result<RgbaImage> decode_bmp(std::string_view b, uint64_t max_pixels) {
  size_t base = 0;  // where the info header starts
  std::optional<uint32_t> pixel_offset;
  if (b.size() >= 14 && b[0] == 'B' && b[1] == 'M') {
    base = 14;
    // This offset counts from the start of the buffer, file header included.
    pixel_offset = u32(b, 10);
  }
  if (b.size() < base + 4) return quip::error(detail::kUnreadable);
  uint32_t header = u32(b, base);
  // At least 40 bytes are required, which covers all the fixed fields read next.
  if (header < 40 || b.size() < base + header) return quip::error(detail::kUnreadable);
  int32_t width = static_cast<int32_t>(u32(b, base + 4));
  int32_t height_signed = static_cast<int32_t>(u32(b, base + 8));
  uint16_t bpp = u16(b, base + 14);
  uint32_t compression = u32(b, base + 16);
  uint32_t colors_used = u32(b, base + 32);
  if (width <= 0 || height_signed == 0 || height_signed == INT32_MIN) return quip::error(detail::kUnreadable);
  bool top_down = height_signed < 0;
  // Negated in 64 bits; the sign only tells the row order.
  uint32_t height = static_cast<uint32_t>(top_down ? -static_cast<int64_t>(height_signed) : height_signed);
  // Multiplied in 64 bits, as the product of two large sides can exceed 32.
  if (static_cast<uint64_t>(width) * height > max_pixels) return quip::error(detail::kTooLarge);

  uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
  size_t after_header = base + header;
  // Longer headers hold the masks inside themselves. After a 40-byte header they follow as 12 or
  // 16 extra bytes, and after_header must move past them.
  if (header >= 56) {
    rmask = u32(b, base + 40);
    gmask = u32(b, base + 44);
    bmask = u32(b, base + 48);
    amask = u32(b, base + 52);
  } else if (header == 40 && (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS)) {
    size_t masks = compression == BI_ALPHABITFIELDS ? 16 : 12;
    if (b.size() < after_header + masks) return quip::error(detail::kUnreadable);
    rmask = u32(b, after_header);
    gmask = u32(b, after_header + 4);
    bmask = u32(b, after_header + 8);
    if (masks == 16) amask = u32(b, after_header + 12);
    after_header += masks;
  }
  // The clipboard's usual mistake: BI_RGB with an alpha mask means the fourth byte is alpha.
  if (bpp == 32 && compression == BI_RGB && amask == 0xFF000000u) {
    // Treating it as bit fields keeps the BI_RGB defaults further down from overwriting the masks
    // and clearing the alpha.
    compression = BI_BITFIELDS;
    if (!rmask && !gmask && !bmask) {
      rmask = 0x00FF0000u;
      gmask = 0x0000FF00u;
      bmask = 0x000000FFu;
    }
  }
  bool fields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
  if (!fields && compression != BI_RGB) return quip::error(detail::kUnreadable);  // RLE and embedded JPEG/PNG are not read
  if (fields && bpp != 16 && bpp != 32) return quip::error(detail::kUnreadable);
  // Plain bitmaps use fixed layouts, 5 bits per colour at 16 bits, whatever masks a longer header
  // carried.
  if (!fields) {
    if (bpp == 16) {
      rmask = 0x7C00;
      gmask = 0x03E0;
      bmask = 0x001F;
      amask = 0;
    } else if (bpp == 32) {
      rmask = 0x00FF0000u;
      gmask = 0x0000FF00u;
      bmask = 0x000000FFu;
      amask = 0;
    }
  }

  // Palette for 1, 4 and 8 bits.
  std::string palette;
  if (bpp == 1 || bpp == 4 || bpp == 8) {
    // Zero means a full palette, for example 16 entries at 4 bits. The limit of 256 also keeps
    // entries * 4 small.
    uint32_t entries = colors_used ? colors_used : (1u << bpp);
    if (entries > 256) return quip::error(detail::kUnreadable);
    if (b.size() < after_header + entries * 4ull) return quip::error(detail::kUnreadable);
    palette.assign(b.substr(after_header, entries * 4));
    after_header += entries * 4;
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return quip::error(detail::kUnreadable);
  }

  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and take 16.
  uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  // An offset that points into the headers or palette is ignored, and the pixels are taken to
  // follow directly.
  size_t start = pixel_offset && *pixel_offset >= after_header ? *pixel_offset : after_header;
  // Testing start first keeps the subtraction from wrapping. This one check covers all row reads
  // below.
  if (b.size() < start || b.size() - start < stride * height) return quip::error(detail::kUnreadable);

  RgbaImage out;
  out.width = static_cast<uint32_t>(width);
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    // Output rows run from the top, so in a bottom-up bitmap of height 3, y = 0 reads stored row
    // 2.
    uint32_t src_row = top_down ? y : height - 1 - y;
    const unsigned char* row = reinterpret_cast<const unsigned char*>(b.data() + start + src_row * stride);
    unsigned char* dst = reinterpret_cast<unsigned char*>(out.pixels.data()) + static_cast<size_t>(y) * width * 4;
    for (int32_t x = 0; x < width; ++x, dst += 4) {
      if (bpp <= 8) {
        uint32_t index;
        // Packed pixels start at the high bits: at 4 bits the left pixel is the upper half of the
        // byte, at 1 bit x = 0 is bit 7.
        if (bpp == 8) index = row[x];
        else if (bpp == 4) index = (row[x / 2] >> ((x % 2) ? 0 : 4)) & 15;
        else index = (row[x / 8] >> (7 - x % 8)) & 1;
        // An index beyond a short palette falls back to entry 0, which exists because a palette
        // has at least one entry.
        if (index * 4 + 3 >= palette.size()) index = 0;
        // Palette entries are stored blue, green, red, so the order is reversed for RGBA.
        dst[0] = static_cast<unsigned char>(palette[index * 4 + 2]);
        dst[1] = static_cast<unsigned char>(palette[index * 4 + 1]);
        dst[2] = static_cast<unsigned char>(palette[index * 4]);
        dst[3] = 255;
      } else if (bpp == 24) {
        dst[0] = row[x * 3 + 2];
        dst[1] = row[x * 3 + 1];
        dst[2] = row[x * 3];
        dst[3] = 255;
      } else {
        uint32_t px = bpp == 16 ? static_cast<uint32_t>(row[x * 2] | row[x * 2 + 1] << 8)
                                : static_cast<uint32_t>(row[x * 4] | row[x * 4 + 1] << 8 | row[x * 4 + 2] << 16 |
                                                        static_cast<uint32_t>(row[x * 4 + 3]) << 24);
        dst[0] = channel(px, rmask);
        dst[1] = channel(px, gmask);
        dst[2] = channel(px, bmask);
        // Without an alpha mask channel() would return 0 and make the pixel fully transparent, so
        // 255 is set instead.
        dst[3] = amask ? channel(px, amask) : 255;
      }
    }
  }
  return out;
}

}  // namespace quip::image
