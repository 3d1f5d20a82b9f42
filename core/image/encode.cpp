// PNG and bitmap encoding of RGBA pictures.
#include <png.h>

#include <cstring>

#include "image/image.h"

namespace quip::image {
namespace {

// Low byte first, as the bitmap headers need on any host: 0x1234 is written as 34 12.
void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// libpng hands over encoded bytes in pieces; the io pointer is the string that encode_png
// registered with png_set_write_fn.
void write_png_bytes(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), len);
}

// Does nothing on purpose: given a null flush function, libpng would fall back to one that treats
// the io pointer as a FILE.
void flush_png(png_structp) {}

}  // namespace

quip::Result<std::string> encode_png(const RgbaImage& image) {
  // The row loop below computes pointers from width and height alone, so pixels must match them
  // exactly.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != uint64_t(image.width) * image.height * 4) {
    return quip::error("Couldn't encode that picture.");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return quip::error("Out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return quip::error("Out of memory");
  }
  std::string out;
  // libpng errors during writing come back here. out is constructed before this point, so the jump
  // skips no constructor and the partial output is discarded on return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return quip::error("Couldn't encode that picture.");
  }
  png_set_write_fn(png, &out, write_png_bytes, flush_png);
  // Fast settings: the clipboard copy is made while the user waits.
  png_set_compression_level(png, 3);
  // One fixed filter spares libpng from trying several on each row.
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t(image.width) * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.pixels.data() + stride * y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Reads width * height * 4 bytes from pixels without comparing sizes, so the caller must pass a
// consistent image.
std::string encode_dib(const RgbaImage& image) {
  const uint64_t w = image.width, h = image.height;
  std::string out;
  out.reserve(static_cast<size_t>(40 + w * h * 4));
  put_u32(out, 40);
  put_u32(out, image.width);
  put_u32(out, image.height);  // positive: bottom-up rows
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);  // BI_RGB
  put_u32(out, static_cast<uint32_t>(w * h * 4));  // 32-bit field by definition of the format
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  const auto* px = reinterpret_cast<const unsigned char*>(image.pixels.data());
  // The test happens before the decrement, so the unsigned counter runs from h - 1 down to 0 and
  // an empty image writes no rows.
  for (uint64_t row = h; row-- > 0;) {
    const unsigned char* p = px + row * w * 4;
    for (uint64_t x = 0; x < w; ++x, p += 4) {
      unsigned a = p[3];
      // A colour of 200 at alpha 128 gives (25600 + 32385) / 255 = 227. Alpha 0 gives 255, alpha
      // 255 keeps the colour, and the result never exceeds 255.
      auto over_white = [a](unsigned c) { return static_cast<char>((c * a + (255 - a) * 255) / 255); };
      // Four bytes a pixel keep each row a multiple of 4 long, so the format's row padding is
      // never needed.
      out.push_back(over_white(p[2]));
      out.push_back(over_white(p[1]));
      out.push_back(over_white(p[0]));
      out.push_back(static_cast<char>(255));
    }
  }
  return out;
}

std::string encode_bmp(const RgbaImage& image) {
  std::string dib = encode_dib(image);
  std::string out;
  out.reserve(14 + dib.size());
  out += "BM";
  uint64_t total = 14 + dib.size();
  // A total beyond the 32-bit field is written as 0 rather than a wrapped size.
  put_u32(out, total > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(total));
  put_u32(out, 0);  // reserved
  put_u32(out, 54);
  out += dib;
  return out;
}

}  // namespace quip::image
