// The core's thumbnails of pictures too large for the web view: which memes get one, what it
// looks like, and that a picture which cannot be decoded is tried once only.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include "store/media_path.h"
#include "media/picture_thumbs.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "support/result_matchers.h"
#include "util/files.h"

using quip::test::IsOk;

namespace quip {
namespace {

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
  auto webp = read_file(*m.thumb);
  ASSERT_THAT(webp, IsOk());
  int w = 0, h = 0;
  uint8_t* px = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(webp->data()), webp->size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 1);  // 34 × 360 / 17,000, at least one row
  EXPECT_NEAR(px[0], 0x33, 6);
  EXPECT_NEAR(px[1], 0x66, 6);
  EXPECT_NEAR(px[2], 0xcc, 6);
  EXPECT_EQ(px[3], 0xff);
  WebPFree(px);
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

}  // namespace
}  // namespace quip
