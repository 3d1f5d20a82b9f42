// The core's thumbnails of pictures too large for the web view: which memes get one, what it
// looks like, that a picture which cannot be decoded is tried once only, and the card picture
// of a progressive JPEG of 22,500 × 33,300 pixels.
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>
#include <webp/decode.h>

#include "store/media_path.h"
#include "media/ingest.h"
#include "media/picture_thumbs.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "support/result_matchers.h"
#include "util/files.h"

using quip::test::IsOk;

namespace quip {
namespace {

// A meme's thumbnail decoded to RGBA; no pixels when it has none or it cannot be read.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
Decoded thumbnail_of(test::TempLibrary& lib, const std::string& id) {
  Decoded d;
  const Meme m = lib.meme(id);
  if (!m.thumb) return d;
  auto webp = read_file(*m.thumb);
  if (!webp.ok()) return d;
  uint8_t* px = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(webp->data()), webp->size(), &d.width, &d.height);
  if (!px) return {};
  d.rgba.assign(px, px + size_t(d.width) * d.height * 4);
  WebPFree(px);
  return d;
}

TEST(PictureThumbs, WebViewLimits) {
  struct Case {
    int64_t w, h;
    bool large;
  };
  for (const Case& c : {Case{22'500, 33'300, true}, Case{16'385, 10, true}, Case{10, 16'385, true},
                        Case{16'384, 3'906, false}, Case{8'001, 8'000, true}, Case{0, 0, false}, Case{-5, 90'000, false}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(too_large_for_web_view(c.w, c.h), c.large);
  }
}

TEST(PictureThumbs, MadeForHugePicturesOnlyAndTriedOnce) {
  test::TempLibrary lib;
  // A strip wider than the web view decodes, of one colour; a small picture; a huge one whose
  // file is damaged; a huge video (never a still).
  test::MemeSpec strip;
  strip.content = test::make_png(17'000, 34, 0x3366ccff);
  strip.width = 17'000;
  strip.height = 34;
  strip.write_file = true;
  std::string wide = test::add_meme(lib, strip);
  test::MemeSpec small;
  small.content = test::make_png(40, 30);
  small.width = 40;
  small.height = 30;
  small.write_file = true;
  std::string little = test::add_meme(lib, small);
  test::MemeSpec damaged;
  damaged.content = "\x89PNG\r\n\x1a\n broken";
  damaged.width = 30'000;
  damaged.height = 30'000;
  damaged.write_file = true;
  std::string broken = test::add_meme(lib, damaged);
  test::MemeSpec video;
  video.kind = "video";
  video.mime = "video/mp4";
  video.ext = "mp4";
  video.content = test::make_mp4();
  video.width = 40'000;
  video.height = 40'000;
  video.write_file = true;
  std::string film = test::add_meme(lib, video);

  std::set<std::string> tried;
  auto made = make_large_picture_thumbs(lib.db(), lib.media_dir(), lib.thumbs_dir(), tried);
  ASSERT_THAT(made, IsOk());
  EXPECT_EQ(*made, 1u);
  EXPECT_EQ(tried, (std::set<std::string>{wide, broken}));

  Meme m = lib.meme(wide);
  ASSERT_TRUE(m.thumb.has_value());
  EXPECT_EQ(std::filesystem::path(*m.thumb), thumb_path(lib.thumbs_dir(), m.file.sha256));
  const Decoded thumb = thumbnail_of(lib, wide);
  ASSERT_FALSE(thumb.rgba.empty());
  EXPECT_EQ(thumb.width, 360);
  EXPECT_EQ(thumb.height, 1);  // 34 × 360 / 17,000, at least one row
  EXPECT_NEAR(thumb.rgba[0], 0x33, 6);
  EXPECT_NEAR(thumb.rgba[1], 0x66, 6);
  EXPECT_NEAR(thumb.rgba[2], 0xcc, 6);
  EXPECT_EQ(thumb.rgba[3], 0xff);
  EXPECT_FALSE(lib.meme(little).thumb.has_value());
  EXPECT_FALSE(lib.meme(broken).thumb.has_value());
  EXPECT_FALSE(lib.meme(film).thumb.has_value());

  // A second pass finds nothing to do: the damaged picture is not decoded again.
  auto again = make_large_picture_thumbs(lib.db(), lib.media_dir(), lib.thumbs_dir(), tried);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, 0u);
}

TEST(PictureThumbs, ThumbnailKeepsTheShapeAndNeverGrows) {
  auto tall = picture_thumbnail_webp(test::make_png(200, 20'000));
  ASSERT_THAT(tall, IsOk());
  int w = 0, h = 0;
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(tall->data()), tall->size(), &w, &h));
  EXPECT_EQ(h, 1440);  // four thumbnail widths at most
  EXPECT_NEAR(w, 14, 1);
  EXPECT_FALSE(picture_thumbnail_webp("not a picture").ok());
}

// Four colours far apart, one a quadrant of the test pictures below.
constexpr std::array<uint32_t, 4> kQuadrants = {test::pack_rgba(200, 40, 40), test::pack_rgba(40, 160, 60),
                                                test::pack_rgba(40, 60, 200), test::pack_rgba(230, 230, 230)};

// Expects the RGB(A) pixel at (x, y) of a `channels`-wide picture to be near a quadrant's colour.
void expect_colour(const uint8_t* px, int width, int channels, int x, int y, uint32_t rgba, int tolerance) {
  SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y));
  const uint8_t* p = px + (size_t(y) * width + x) * channels;
  EXPECT_NEAR(p[0], int(rgba >> 24), tolerance);
  EXPECT_NEAR(p[1], int((rgba >> 16) & 0xff), tolerance);
  EXPECT_NEAR(p[2], int((rgba >> 8) & 0xff), tolerance);
}

TEST(PictureThumbs, TheLargeProgressiveJpegOfTheTestsIsOneLibjpegReads) {
  // The same writer at a size libjpeg decodes whole: progressive, and its quadrants' colours.
  const std::string bytes = test::make_progressive_jpeg(203, 122, kQuadrants);
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);  // a refused file ends the test program, with libjpeg's message
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
  EXPECT_TRUE(d.progressive_mode);
  EXPECT_EQ(d.image_width, 203u);
  EXPECT_EQ(d.image_height, 122u);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  std::vector<uint8_t> rgb(size_t(203) * 122 * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = rgb.data() + size_t(d.output_scanline) * 203 * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  EXPECT_EQ(err.num_warnings, 0);  // no scan cut short, no marker out of place
  jpeg_destroy_decompress(&d);
  ASSERT_EQ(rgb.size(), size_t(203) * 122 * 3);
  // The quadrants meet at (96, 48), the multiples of 16 below the middle.
  expect_colour(rgb.data(), 203, 3, 40, 20, kQuadrants[0], 3);
  expect_colour(rgb.data(), 203, 3, 160, 20, kQuadrants[1], 3);
  expect_colour(rgb.data(), 203, 3, 40, 100, kQuadrants[2], 3);
  expect_colour(rgb.data(), 203, 3, 160, 100, kQuadrants[3], 3);
}

TEST(PictureThumbs, AProgressivePhotoOf22500By33300GetsItsCardPicture) {
  // Too large for libjpeg to decode at any scale (it would hold some 2 GB of coefficients) and
  // for the web view to show: ingest stores it with its size, and the core's pass makes its card.
  const std::string bytes = test::make_progressive_jpeg(22'500, 33'300, kQuadrants);
  test::TempLibrary lib;
  auto stored = ingest_media(lib.db(), lib.media_dir(), bytes, {});
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->file.mime, "image/jpeg");
  EXPECT_EQ(stored->file.width, std::optional<int64_t>(22'500));
  EXPECT_EQ(stored->file.height, std::optional<int64_t>(33'300));
  EXPECT_TRUE(too_large_for_web_view(22'500, 33'300));

  std::set<std::string> tried;
  auto made = make_large_picture_thumbs(lib.db(), lib.media_dir(), lib.thumbs_dir(), tried);
  ASSERT_THAT(made, IsOk());
  ASSERT_EQ(*made, 1u);
  const Decoded thumb = thumbnail_of(lib, stored->id);
  ASSERT_FALSE(thumb.rgba.empty());
  const int w = thumb.width, h = thumb.height;
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 533);  // 33,300 × 360 / 22,500, rounded
  // Each quadrant in its colour (the thumbnail is lossy WebP, so a little off).
  expect_colour(thumb.rgba.data(), w, 4, w / 4, h / 4, kQuadrants[0], 8);
  expect_colour(thumb.rgba.data(), w, 4, 3 * w / 4, h / 4, kQuadrants[1], 8);
  expect_colour(thumb.rgba.data(), w, 4, w / 4, 3 * h / 4, kQuadrants[2], 8);
  expect_colour(thumb.rgba.data(), w, 4, 3 * w / 4, 3 * h / 4, kQuadrants[3], 8);
}

}  // namespace
}  // namespace quip
