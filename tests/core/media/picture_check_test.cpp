// Pictures that no decoder could read are refused: intact PNG, JPEG (baseline and progressive),
// GIF and WebP (lossless, lossy, lossy with alpha) pass the structure check, are decoded by the
// image module and are stored; the same pictures cut short, or with their header followed by
// garbage, are refused with the store's sentence, as bytes and as files (the file's check runs
// in the pass that hashes it, across the head it reads first), and nothing is left stored.
#include <gtest/gtest.h>

#include <webp/encode.h>

#include <cstdio>
#include <random>
#include <vector>

#include "image/image.h"
#include "media/ingest.h"
#include "media/picture_check.h"
#include "media/sniff.h"
#include "support/library_fixture.h"
#include "support/pictures.h"

namespace quip {
namespace {

namespace fs = std::filesystem;
using S = std::string;

// A picture with some detail, so the encoders have work and the files some length.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgba(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(x ^ y);
      p[2] = static_cast<uint8_t>(y * 5);
      p[3] = static_cast<uint8_t>(128 + (x & 127));
    }
  return rgba;
}

S jpeg_of(uint32_t w, uint32_t h, bool progressive) {
  const std::vector<uint8_t> rgba = pattern(w, h);
  return test::encode_jpeg(w, h, {.progressive = progressive}, [&](uint32_t y, std::vector<uint8_t>& row) {
    for (uint32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = rgba[(size_t{y} * w + x) * 4 + k];
  });
}

enum class Webp { Lossless, Lossy, LossyAlpha };

S webp_of(uint32_t w, uint32_t h, Webp kind) {
  std::vector<uint8_t> rgba = pattern(w, h);
  if (kind == Webp::Lossy) {
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  }
  uint8_t* out = nullptr;
  const int stride = static_cast<int>(w * 4);
  const size_t n = kind == Webp::Lossless
                       ? WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h), stride, &out)
                       : WebPEncodeRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h), stride, 80, &out);
  S bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

// A GIF of two frames, the second after a graphic control extension, with a comment.
S two_frame_gif() {
  S one = test::make_gif(1, 1);
  one.pop_back();  // the trailer
  S g = one;
  g += S("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);  // graphic control
  g += S("\x21\xFE\x03hi!\x00", 7);               // comment
  g += one.substr(13 + 6);                        // the image again, after screen and table
  return g + ";";
}

struct Picture {
  const char* name;
  S bytes;
  size_t header;  // bytes of header kept before the garbage
};

std::vector<Picture> pictures() {
  return {
      {"png", test::make_png(40, 30), 33},
      {"animated png", test::make_png(8, 8, 0x00ff00ff, true), 33},
      {"jpeg", jpeg_of(64, 48, false), 20},
      {"progressive jpeg", jpeg_of(64, 48, true), 20},
      {"gif", test::make_gif(3, 2), 13},
      {"two-frame gif", two_frame_gif(), 19},
      {"lossless webp", webp_of(40, 30, Webp::Lossless), 12},
      {"lossy webp", webp_of(40, 30, Webp::Lossy), 12},
      {"lossy webp with alpha", webp_of(40, 30, Webp::LossyAlpha), 12},
  };
}

S garbage_after(const S& bytes, size_t keep, uint32_t seed) {
  std::mt19937 rng(seed);
  S out = bytes.substr(0, keep);
  while (out.size() < bytes.size()) out += static_cast<char>(rng() & 0xff);
  return out;
}

// The check fed one piece or byte by byte gives the same answer.
bool readable_in_pieces(std::string_view mime, std::string_view bytes, size_t piece) {
  PictureCheck check(mime);
  for (size_t i = 0; i < bytes.size(); i += piece) check.feed(bytes.substr(i, piece));
  return check.readable();
}

TEST(PictureCheck, IntactPicturesPassAndDecode) {
  for (const Picture& p : pictures()) {
    SCOPED_TRACE(p.name);
    auto info = sniff_media(p.bytes);
    ASSERT_TRUE(info);
    EXPECT_TRUE(picture_readable(info->mime, p.bytes));
    EXPECT_TRUE(readable_in_pieces(info->mime, p.bytes, 1));
    EXPECT_TRUE(readable_in_pieces(info->mime, p.bytes, 7));
    EXPECT_TRUE(image::decode_still(p.bytes, 1 << 20).ok()) << "the pictures are real ones";
    // Bytes after the picture's end are ignored, as decoders ignore them.
    EXPECT_TRUE(picture_readable(info->mime, p.bytes + "trailing bytes of some other program"));
  }
}

TEST(PictureCheck, CutShortOrGarbledPicturesAreRefused) {
  for (const Picture& p : pictures()) {
    SCOPED_TRACE(p.name);
    const std::string mime = sniff_media(p.bytes)->mime;
    // A GIF that lacks only its trailer has every image whole: decoders read it, and so it passes.
    const bool gif = mime == "image/gif";
    EXPECT_EQ(picture_readable(mime, p.bytes.substr(0, p.bytes.size() - 1)), gif);
    for (size_t cut : {p.bytes.size() - 2, p.bytes.size() * 2 / 3, p.bytes.size() / 2, p.header + 1, p.header}) {
      SCOPED_TRACE("cut to " + std::to_string(cut));
      EXPECT_FALSE(picture_readable(mime, p.bytes.substr(0, cut)));
      EXPECT_FALSE(readable_in_pieces(mime, p.bytes.substr(0, cut), 1));
    }
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE("garbage, seed " + std::to_string(seed));
      const S bad = garbage_after(p.bytes, p.header, seed);
      ASSERT_TRUE(sniff_media(bad)) << "still sniffs as a picture";
      EXPECT_FALSE(picture_readable(mime, bad));
    }
  }
  // One flipped byte inside a PNG's picture data: its CRC no longer holds.
  S flipped = test::make_png(40, 30);
  flipped[flipped.size() / 2] ^= 0x40;
  EXPECT_FALSE(picture_readable("image/png", flipped));
}

TEST(PictureCheck, OtherKindsAreNotChecked) {
  EXPECT_TRUE(picture_readable("video/mp4", "anything"));
  EXPECT_TRUE(picture_readable("image/bmp", "BM"));
}

class PictureIngest : public ::testing::Test {
 protected:
  test::TempLibrary lib;

  size_t stored_files() {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(lib.media_dir())) n += e.is_regular_file();
    return n;
  }
};

TEST_F(PictureIngest, RefusedAsBytesAndAsFilesIntactOnesStored) {
  size_t stored = 0;
  for (const Picture& p : pictures()) {
    SCOPED_TRACE(p.name);
    const S cut = p.bytes.substr(0, p.bytes.size() * 2 / 3);
    const S garbled = garbage_after(p.bytes, p.header, 7);
    const fs::path file = lib.env().root() / "in.bin";
    for (const S* bad : {&cut, &garbled}) {
      auto as_bytes = ingest_media(lib.db(), lib.media_dir(), *bad, {});
      ASSERT_FALSE(as_bytes.ok());
      EXPECT_EQ(as_bytes.error(), kNotMediaMessage);
      test::write_file(file, *bad);
      auto as_file = ingest_media_file(lib.db(), lib.media_dir(), file, {});
      ASSERT_FALSE(as_file.ok());
      EXPECT_EQ(as_file.error(), kNotMediaMessage);
    }
    EXPECT_EQ(stored_files(), stored) << "nothing of a refused picture is stored";
    auto kept = ingest_media(lib.db(), lib.media_dir(), p.bytes, {});
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_TRUE(fs::exists(kept->path));
    ++stored;
  }
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes"), static_cast<int64_t>(stored));
}

// Files larger than the head ingest reads first (1 MiB), and one large enough to be hashed and
// copied in one pass (8 MiB): the check follows the whole file.
TEST_F(PictureIngest, LargeFilesAreCheckedToTheirEnd) {
  for (uint32_t side : {600u, 1500u}) {
    SCOPED_TRACE(side);
    const S png = test::make_png(side, side, 0x336699ff + side);
    ASSERT_GT(png.size(), size_t{1} << 20);
    const fs::path file = lib.env().root() / ("big-" + std::to_string(side) + ".png");
    test::write_file(file, png.substr(0, png.size() - 20));
    auto cut = ingest_media_file(lib.db(), lib.media_dir(), file, {});
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), kNotMediaMessage);
    EXPECT_EQ(stored_files(), 0u) << "the one-pass copy is removed too";
    test::write_file(file, png);
    auto whole = ingest_media_file(lib.db(), lib.media_dir(), file, {});
    ASSERT_TRUE(whole.ok()) << whole.error();
    fs::remove(whole->path);
  }
}

}  // namespace
}  // namespace quip
