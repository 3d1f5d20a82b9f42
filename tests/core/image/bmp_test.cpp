// The BMP reader on hand-made bitmaps: row order, the clipboard's BI_RGB-with-alpha-mask form,
// an opaque BI_RGB bitmap, truncated input, and BMP files read by decode_still.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/bmp.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::image {
namespace {

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// A 2x2 32-bit bitmap with a V5-sized header, BI_RGB and the alpha mask set.
std::string v5_bitmap(int32_t height, uint32_t amask) {
  std::string h = le32(124) + le32(2) + le32(static_cast<uint32_t>(height)) + le16(1) + le16(32) + le32(0) +
                  le32(16) + le32(0) + le32(0) + le32(0) + le32(0);
  h += le32(0) + le32(0) + le32(0) + le32(amask);  // masks r g b a
  h.resize(124, '\0');
  // Rows in file order: B G R A.
  std::string px = std::string("\x01\x02\x03\x80", 4) + std::string("\x04\x05\x06\x40", 4) +
                   std::string("\x07\x08\x09\xff", 4) + std::string("\x0a\x0b\x0c\x00", 4);
  return h + px;
}

TEST(Bitmap, ReadsAlphaFromBiRgbWithAlphaMask) {
  auto bottom_up = decode_bmp(v5_bitmap(2, 0xFF000000u));
  ASSERT_THAT(bottom_up, IsOk());
  EXPECT_EQ(bottom_up->width, 2u);
  EXPECT_EQ(bottom_up->height, 2u);
  // The first file row is the bottom row.
  EXPECT_EQ(bottom_up->pixels.substr(8, 4), std::string("\x03\x02\x01\x80", 4));
  EXPECT_EQ(bottom_up->pixels.substr(0, 4), std::string("\x09\x08\x07\xff", 4));
  auto top_down = decode_bmp(v5_bitmap(-2, 0xFF000000u));
  ASSERT_THAT(top_down, IsOk());
  EXPECT_EQ(top_down->pixels.substr(0, 4), std::string("\x03\x02\x01\x80", 4));
  auto opaque = decode_bmp(v5_bitmap(2, 0));
  ASSERT_THAT(opaque, IsOk());
  EXPECT_EQ(static_cast<unsigned char>(opaque->pixels[11]), 255);
  EXPECT_FALSE(decode_bmp(v5_bitmap(2, 0).substr(0, 100)).ok());
  EXPECT_FALSE(decode_bmp("BM").ok());
}

// decode_still reads BMP files through the same reader: the clipboard's own BMP comes back whole
// (opaque pixels survive the white compositing unchanged), and the pixel limit holds.
TEST(Bitmap, DecodeStillReadsBmpFilesAndKeepsThePixelLimit) {
  const RgbaImage img{2, 1, std::string("\x10\x20\x30\xff\x40\x50\x60\xff", 8)};
  auto back = decode_still(encode_bmp(img));
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 1u);
  EXPECT_EQ(back->pixels, img.pixels);
  auto dib = decode_bmp(encode_dib(img));
  ASSERT_THAT(dib, IsOk());
  EXPECT_EQ(dib->pixels, img.pixels);
  auto large = decode_still(encode_bmp(img), 1);
  ASSERT_THAT(large, ErrorIs("That picture is too large."));
}

}  // namespace
}  // namespace quip::image
