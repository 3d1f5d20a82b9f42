// Decoding of still pictures. Each decoder first reads the size from the header, checks it
// against the pixel limit in 64 bits, and only then allocates the RGBA buffer.
#include <png.h>
#include <stb_image.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "image/image.h"

namespace quip::image {
namespace {

constexpr const char* kUnreadable = "That picture couldn't be read.";
constexpr const char* kTooLarge = "That picture is too large.";

bool starts_with(std::string_view b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

quip::Status check_size(uint64_t w, uint64_t h, uint64_t max_pixels) {
  if (w == 0 || h == 0 || w > 0xFFFFFFFFull || h > 0xFFFFFFFFull) return quip::error(kUnreadable);
  if (w * h > max_pixels) return quip::error(kTooLarge);
  return quip::ok_status();
}

quip::Result<RgbaImage> decode_png(std::string_view bytes, uint64_t max_pixels) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return quip::error(kUnreadable);
  if (auto st = check_size(img.width, img.height, max_pixels); !st.ok()) {
    png_image_free(&img);
    return std::move(st).take_error();
  }
  img.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = img.width;
  out.height = img.height;
  out.pixels.resize(static_cast<size_t>(uint64_t(img.width) * img.height * 4));
  if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return quip::error(kUnreadable);
  }
  return out;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

quip::Result<RgbaImage> decode_jpeg(std::string_view bytes, uint64_t max_pixels) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  // Everything that must survive a longjmp lives outside this frame's automatic variables
  // that change after setjmp.
  RgbaImage* volatile out = new RgbaImage();
  const char* volatile failure = kUnreadable;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    RgbaImage* o = out;
    delete o;
    return quip::error(failure);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (auto st = check_size(cinfo.image_width, cinfo.image_height, max_pixels); !st.ok()) {
    failure = cinfo.image_width && cinfo.image_height ? kTooLarge : kUnreadable;
    std::longjmp(err.jump, 1);
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  RgbaImage* o = out;
  o->width = cinfo.output_width;
  o->height = cinfo.output_height;
  if (cinfo.output_components != 4) std::longjmp(err.jump, 1);
  const size_t stride = size_t(o->width) * 4;
  o->pixels.resize(stride * o->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(&o->pixels[stride * cinfo.output_scanline]);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  RgbaImage result = std::move(*o);
  delete o;
  return result;
}

quip::Result<RgbaImage> decode_webp(std::string_view bytes, uint64_t max_pixels) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h)) return quip::error(kUnreadable);
  QUIP_CHECK(check_size(static_cast<uint64_t>(w), static_cast<uint64_t>(h), max_pixels));
  RgbaImage out;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.pixels.resize(size_t(w) * size_t(h) * 4);
  if (!WebPDecodeRGBAInto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          reinterpret_cast<uint8_t*>(out.pixels.data()), out.pixels.size(), w * 4)) {
    return quip::error(kUnreadable);
  }
  return out;
}

// GIF (first frame) and BMP through stb_image, after its header-only size query.
quip::Result<RgbaImage> decode_stb(std::string_view bytes, uint64_t max_pixels) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return quip::error(kTooLarge);
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return quip::error(kUnreadable);
  QUIP_CHECK(check_size(static_cast<uint64_t>(w), static_cast<uint64_t>(h), max_pixels));
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!pixels) return quip::error(kUnreadable);
  RgbaImage out;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.pixels.assign(reinterpret_cast<const char*>(pixels), size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return out;
}

}  // namespace

quip::Result<RgbaImage> decode_still(std::string_view bytes, uint64_t max_pixels) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes, max_pixels);
  if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes, max_pixels);
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return decode_webp(bytes, max_pixels);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a") || starts_with(bytes, "BM")) {
    return decode_stb(bytes, max_pixels);
  }
  return quip::error(kUnreadable);
}

}  // namespace quip::image
