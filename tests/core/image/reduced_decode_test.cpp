// Decoding at reduced size: the size each format comes back at, the box average's colours
// (alpha-weighted), the fall-back to the whole decoder, and a huge picture whose full size
// would be refused by the pixel limit that the reduced decode keeps to.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/pictures.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::image {
namespace {

// A PNG of any colour type, bit depth and interlacing; rows come from `row_of`.
std::string write_png(uint32_t w, uint32_t h, int color_type, int bit_depth, bool interlaced,
                      const std::function<void(uint32_t y, std::vector<uint8_t>& row)>& row_of,
                      const std::vector<png_color>& palette = {}) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, bit_depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < h; ++y) {
      row_of(y, row);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string solid_rgba_png(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, bool interlaced = false) {
  return write_png(w, h, PNG_COLOR_TYPE_RGBA, 8, interlaced, [&](uint32_t, std::vector<uint8_t>& row) {
    for (size_t x = 0; x < row.size(); x += 4) {
      row[x] = r;
      row[x + 1] = g;
      row[x + 2] = b;
      row[x + 3] = 255;
    }
  });
}

std::string jpeg_of(uint32_t w, uint32_t h) {
  return test::encode_jpeg(w, h, {}, [](uint32_t, std::vector<uint8_t>& row) { std::fill(row.begin(), row.end(), 120); });
}

// A progressive JPEG of a pattern (bands over a colour gradient), in 4:2:0 or greyscale, with
// a restart interval when asked, so every path of the DC reader is crossed.
std::string progressive_jpeg(uint32_t w, uint32_t h, bool grey, unsigned restart_interval) {
  const test::JpegOptions options{.progressive = true, .grey = grey, .quality = 90, .restart_interval = restart_interval};
  return test::encode_jpeg(w, h, options, [&](uint32_t y, std::vector<uint8_t>& row) {
    for (uint32_t x = 0; x < w; ++x) {
      // Sharp bands of brightness over smooth colour: the same step on every channel moves
      // only the luma, which the DC scans hold at full resolution.
      const int band = 50 * int((x / 97 + y / 61) % 2);
      if (grey) {
        row[x] = uint8_t(int(x * 200 / w) + band);
      } else {
        row[3 * x] = uint8_t(int(x * 200 / w) + band);
        row[3 * x + 1] = uint8_t(int(y * 200 / h) + band);
        row[3 * x + 2] = uint8_t(60 + band);
      }
    }
  });
}

// libjpeg's own decode at 1/8, as RGB, for comparison.
std::vector<uint8_t> libjpeg_eighth(const std::string& bytes, uint32_t& w, uint32_t& h) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  d.scale_num = 1;
  d.scale_denom = 8;
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  w = d.output_width;
  h = d.output_height;
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  while (d.output_scanline < h) {
    JSAMPROW r = rgb.data() + size_t{d.output_scanline} * w * 3;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return rgb;
}

std::string webp_of(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgba(size_t{w} * h * 4, 200);
  uint8_t* out = nullptr;
  const size_t n = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                          static_cast<int>(w * 4), &out);
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

const uint8_t* pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
  return reinterpret_cast<const uint8_t*>(img.pixels.data()) + (size_t{y} * img.width + x) * 4;
}

TEST(ReducedDecode, SizesPerFormat) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t max_side;
    uint32_t want_w, want_h;
    uint32_t source_w, source_h;
  };
  const std::vector<Case> cases = {
      // PNG: whole-number factor floor(4000 / 1600) = 2.
      {"png 4000x1000", solid_rgba_png(4000, 1000, 10, 20, 30), 1600, 2000, 500, 4000, 1000},
      // Partial last blocks round up: 3201 / 1600 = 2 -> ceil(3201 / 2) = 1601.
      {"png odd sides", solid_rgba_png(3201, 7, 10, 20, 30), 1600, 1601, 4, 3201, 7},
      {"png small stays whole", solid_rgba_png(800, 600, 10, 20, 30), 1600, 800, 600, 800, 600},
      {"png interlaced decoded whole", solid_rgba_png(3300, 10, 10, 20, 30, true), 1600, 3300, 10, 3300, 10},
      // JPEG: the smallest M/8 keeping the longer side >= 1600 is 4/8 (3/8 gives 1500).
      {"jpeg 4000x3000", jpeg_of(4000, 3000), 1600, 2000, 1500, 4000, 3000},
      {"jpeg small stays whole", jpeg_of(1000, 700), 1600, 1000, 700, 1000, 700},
      {"webp 3300x1000", webp_of(3300, 1000), 1600, 1650, 500, 3300, 1000},
      {"webp small stays whole", webp_of(300, 200), 1600, 300, 200, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    auto r = decode_still_reduced(c.bytes, c.max_side);
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(r->image.width, c.want_w);
    EXPECT_EQ(r->image.height, c.want_h);
    EXPECT_EQ(r->image.pixels.size(), size_t{c.want_w} * c.want_h * 4);
    EXPECT_EQ(r->source_width, c.source_w);
    EXPECT_EQ(r->source_height, c.source_h);
  }
}

TEST(ReducedDecode, PngBoxAverageIsAlphaWeighted) {
  // 4 x 2 with factor 2 (max_side 2): the left block is one opaque red pixel among three
  // transparent green ones, so it stays red at a quarter alpha; the right block averages black
  // and white; a wholly transparent block keeps its plain colour average.
  const std::string bytes = write_png(4, 2, PNG_COLOR_TYPE_RGBA, 8, false, [](uint32_t y, std::vector<uint8_t>& row) {
    const uint8_t px[2][4][4] = {
        {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 0, 255}, {255, 255, 255, 255}},
        {{0, 255, 0, 0}, {0, 255, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 255}},
    };
    std::memcpy(row.data(), px[y], 16);
  });
  auto r = decode_still_reduced(bytes, 2);
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(r->image.width, 2u);
  ASSERT_EQ(r->image.height, 1u);
  const uint8_t* left = pixel(r->image, 0, 0);
  EXPECT_EQ(left[0], 255);
  EXPECT_EQ(left[1], 0);
  EXPECT_EQ(left[3], 64);
  const uint8_t* right = pixel(r->image, 1, 0);
  EXPECT_EQ(right[0], 128);
  EXPECT_EQ(right[3], 255);

  const std::string clear = write_png(2, 2, PNG_COLOR_TYPE_RGBA, 8, false, [](uint32_t, std::vector<uint8_t>& row) {
    const uint8_t px[8] = {0, 200, 0, 0, 0, 100, 0, 0};
    std::memcpy(row.data(), px, 8);
  });
  auto t = decode_still_reduced(clear, 1);
  ASSERT_THAT(t, IsOk());
  EXPECT_EQ(pixel(t->image, 0, 0)[1], 150);
  EXPECT_EQ(pixel(t->image, 0, 0)[3], 0);
}

TEST(ReducedDecode, EveryPngFormatBecomesRgba) {
  const std::vector<png_color> palette = {{0, 0, 0}, {250, 10, 20}};
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t r, g, b;
  };
  const std::vector<Case> cases = {
      {"palette 1 bit", write_png(64, 64, PNG_COLOR_TYPE_PALETTE, 1, false,
                                  [](uint32_t, std::vector<uint8_t>& row) { std::fill(row.begin(), row.end(), 0xff); },
                                  palette),
       250, 10, 20},
      {"grey 16 bit", write_png(64, 64, PNG_COLOR_TYPE_GRAY, 16, false,
                                [](uint32_t, std::vector<uint8_t>& row) { std::fill(row.begin(), row.end(), 0x80); }),
       128, 128, 128},
      {"rgb 8 bit", write_png(64, 64, PNG_COLOR_TYPE_RGB, 8, false,
                              [](uint32_t, std::vector<uint8_t>& row) {
                                for (size_t x = 0; x < row.size(); x += 3) row[x] = 7, row[x + 1] = 8, row[x + 2] = 9;
                              }),
       7, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_still_reduced(c.bytes, 16);
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(r->image.width, 16u);
    const uint8_t* px = pixel(r->image, 5, 5);
    EXPECT_EQ(px[0], c.r);
    EXPECT_EQ(px[1], c.g);
    EXPECT_EQ(px[2], c.b);
    EXPECT_EQ(px[3], 255);
  }
}

TEST(ReducedDecode, HugePaletteImageFitsWhereTheWholeDecodeIsRefused) {
  // 11,500 x 11,500 at one bit a pixel compresses to a few kilobytes; whole, it would be 529 MB
  // of RGBA.
  const std::vector<png_color> palette = {{255, 255, 255}, {0, 0, 0}};
  const std::string bytes = write_png(11500, 11500, PNG_COLOR_TYPE_PALETTE, 1, false,
                                      [](uint32_t y, std::vector<uint8_t>& row) {
                                        std::fill(row.begin(), row.end(), y < 5750 ? 0x00 : 0xff);
                                      },
                                      palette);
  ASSERT_FALSE(bytes.empty());
  EXPECT_LT(bytes.size(), 200'000u);
  constexpr uint64_t kLimit = 4'000'000;
  auto whole = decode_still(bytes, kLimit);
  ASSERT_THAT(whole, ErrorIs("That picture is too large."));
  auto r = decode_still_reduced(bytes, 1600, kLimit);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->image.width, 1643u);  // ceil(11500 / 7)
  EXPECT_EQ(r->image.height, 1643u);
  EXPECT_EQ(r->source_width, 11500u);
  EXPECT_EQ(pixel(r->image, 100, 10)[0], 255);
  EXPECT_EQ(pixel(r->image, 100, 1600)[0], 0);
}

TEST(ReducedDecode, AProgressiveJpegTooLargeToHoldIsReadFromItsDcScans) {
  struct Case {
    const char* name;
    uint32_t w, h;
    bool grey;
    unsigned restarts;
  };
  const Case cases[] = {{"colour 4:2:0", 1203, 805, false, 0}, {"restart markers", 1203, 805, false, 3},
                        {"grey", 640, 1001, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = progressive_jpeg(c.w, c.h, c.grey, c.restarts);
    // A pixel limit below the source, as a 22,500 x 33,300 photo is below the real one: libjpeg
    // alone refuses it, since a progressive file keeps every coefficient whatever the output.
    const uint64_t limit = uint64_t{c.w} * c.h / 2;
    auto r = decode_still_reduced(bytes, 100, limit);
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(r->source_width, c.w);
    EXPECT_EQ(r->source_height, c.h);
    uint32_t ew = 0, eh = 0;
    const std::vector<uint8_t> eighth = libjpeg_eighth(bytes, ew, eh);
    ASSERT_EQ(ew, (c.w + 7) / 8);
    // Reduced by a whole factor towards 100 on the longer side: 1/8 is 151 or 126 here, so 1.
    ASSERT_EQ(r->image.width, ew);
    ASSERT_EQ(r->image.height, eh);
    // The same picture as libjpeg's 1/8 (which also reads only DC coefficients), up to the
    // rounding of the colour conversion and the last bits of the refinement scans.
    uint64_t total = 0;
    int worst = 0;
    for (uint32_t y = 0; y < eh; ++y)
      for (uint32_t x = 0; x < ew; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const int d = std::abs(int(pixel(r->image, x, y)[ch]) - int(eighth[(size_t{y} * ew + x) * 3 + ch]));
          total += d;
          worst = std::max(worst, d);
        }
    EXPECT_LT(double(total) / (double(ew) * eh * 3), 2.0);
    EXPECT_LE(worst, 24);
  }
  // Reduced further by a whole factor when 1/8 is still well over the side asked for.
  auto smaller = decode_still_reduced(progressive_jpeg(1600, 800, false, 0), 60, 100'000);
  ASSERT_THAT(smaller, IsOk());
  EXPECT_EQ(smaller->image.width, 67u);  // 200 / 3, rounded up
  EXPECT_EQ(smaller->image.height, 34u);
  // A baseline file over the limit stays refused, as before.
  auto baseline = decode_still_reduced(jpeg_of(4000, 3000), 0, 1000);
  ASSERT_THAT(baseline, ErrorIs("That picture is too large."));
}

TEST(ReducedDecode, DamagedAndRefusedPictures) {
  const std::string good = solid_rgba_png(4000, 100, 1, 2, 3);
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t max_pixels;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"truncated png", good.substr(0, good.size() / 2), kDefaultMaxPixels, "That picture couldn't be read."},
      {"header only", good.substr(0, 40), kDefaultMaxPixels, "That picture couldn't be read."},
      {"not a picture", "hello there", kDefaultMaxPixels, "That picture couldn't be read."},
      {"reduced size over the limit", good, 1000, "That picture is too large."},
      {"interlaced over the limit", solid_rgba_png(4000, 100, 1, 2, 3, true), 1000, "That picture is too large."},
      {"truncated jpeg", jpeg_of(4000, 3000).substr(0, 300), kDefaultMaxPixels, "That picture couldn't be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_still_reduced(c.bytes, 1600, c.max_pixels);
    ASSERT_THAT(r, ErrorIs(c.message));
  }
}

}  // namespace
}  // namespace quip::image
