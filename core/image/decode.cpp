// Decoding of still pictures. Each decoder first reads the size from the header, checks it
// against the pixel limit in 64 bits, and only then allocates the RGBA buffer.
#include <png.h>
#include <stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "image/bmp.h"
#include "image/decode_internal.h"
#include "image/image.h"

namespace quip::image {
namespace {

using detail::check_size;
using detail::kTooLarge;
using detail::kUnreadable;

// Compares raw bytes through memcmp, so values above 0x7F in a magic number match whatever the
// signedness of char. The size test comes first, so input shorter than the magic, even empty,
// simply doesn't match.
bool starts_with(std::string_view b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

// Uses libpng's simplified API in two steps: the begin call parses the header and fills width and
// height, and the finish call decodes into a buffer sized from them. Between the two, img owns
// libpng state, so leaving early has to free it.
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
  // The width is widened before multiplying, because 65,536 × 65,536 × 4 would wrap to 0 in 32
  // bits.
  out.pixels.resize(static_cast<size_t>(uint64_t(img.width) * img.height * 4));
  // A row stride of 0 means tightly packed rows, top to bottom, which is the layout RgbaImage
  // promises.
  if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return quip::error(kUnreadable);
  }
  return out;
}

// mgr must stay the first member: libjpeg only knows the address of mgr, and jpeg_fail casts that
// same address back to JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return. The jump lands at the setjmp in decode_jpeg, which
// must still be on the stack.
void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

// Drops warnings and trace messages, so damage that libjpeg can work around still yields a picture
// instead of a failure.
void jpeg_quiet(j_common_ptr, int) {}

// The smallest DCT scale M/8 that keeps the longer side at least max_side (8 when none is
// smaller); libjpeg then decodes straight to the reduced size.
unsigned jpeg_scale_numerator(uint32_t width, uint32_t height, uint32_t max_side) {
  const uint64_t longer = std::max(width, height);
  if (max_side == 0 || longer <= max_side) return 8;
  for (unsigned m = 1; m < 8; ++m) {
    // Rounds up as libjpeg does for its output size. With a longer side of 4000 and max_side 600,
    // m = 1 gives 500, which is too small, and m = 2 gives 1000, so the scale is 2/8.
    if ((longer * m + 7) / 8 >= max_side) return m;
  }
  return 8;
}

// max_side 0 decodes at full size; otherwise at the DCT scale above, with the pixel limit on
// the reduced size. A progressive file keeps every coefficient of the source in memory
// whatever the output size, so its source stays under the limit too.
quip::Result<ReducedImage> decode_jpeg(std::string_view bytes, uint64_t max_pixels, uint32_t max_side = 0) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The error handlers have to be in place before jpeg_create_decompress, which can itself report
  // an error.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  // Everything that must survive a longjmp lives outside this frame's automatic variables
  // that change after setjmp.
  ReducedImage* volatile out = new ReducedImage();
  // Volatile because it changes after setjmp and is read after the jump. It starts as the
  // unreadable message, so errors raised by libjpeg report that, and only the limit check below
  // replaces it.
  const char* volatile failure = kUnreadable;
  // The single cleanup path, reached both from jpeg_fail and from the direct jumps below. It frees
  // the half-built picture, which is why that lives on the heap behind a pointer that never
  // changes.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    ReducedImage* o = out;
    delete o;
    return quip::error(failure);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Scale and colour space only take effect when set after the header is read, which resets them
  // to defaults, and before decompression starts.
  cinfo.scale_num = jpeg_scale_numerator(cinfo.image_width, cinfo.image_height, max_side);
  cinfo.scale_denom = 8;
  cinfo.out_color_space = JCS_EXT_RGBA;
  // Fills output_width and output_height now, so that the limit can be checked before
  // jpeg_start_decompress allocates its working memory.
  jpeg_calc_output_dimensions(&cinfo);
  // Decides which size the limit applies to. With a limit of 100 million, a 12,000 × 10,000
  // single-scan file at 1/8 counts as 1500 × 1250 and passes, while the same picture in several
  // scans counts as 120 million and is refused.
  const bool whole = cinfo.scale_num == 8 || jpeg_has_multiple_scans(&cinfo);
  const bool fits = whole ? check_size(cinfo.image_width, cinfo.image_height, max_pixels).ok()
                          : check_size(cinfo.output_width, cinfo.output_height, max_pixels).ok();
  if (!fits) {
    // check_size fails for a zero side as well as for an excess, so the two are told apart here.
    // decode_still_reduced relies on kTooLarge to try the DC-only reader.
    failure = cinfo.image_width && cinfo.image_height ? kTooLarge : kUnreadable;
    std::longjmp(err.jump, 1);
  }
  jpeg_start_decompress(&cinfo);
  ReducedImage* o = out;
  o->source_width = cinfo.image_width;
  o->source_height = cinfo.image_height;
  o->image.width = cinfo.output_width;
  o->image.height = cinfo.output_height;
  if (cinfo.output_components != 4) std::longjmp(err.jump, 1);
  const size_t stride = size_t(o->image.width) * 4;
  o->image.pixels.resize(stride * o->image.height);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next row
  // in the buffer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(&o->image.pixels[stride * cinfo.output_scanline]);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  ReducedImage result = std::move(*o);
  delete o;
  return result;
}

// WebPGetInfo reads only the header, so the limit is checked before the buffer exists. The
// buffer's size goes to the decoder along with the stride, which keeps its writes within pixels.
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

// WebP through libwebp's own scaler, straight to the reduced size.
quip::Result<ReducedImage> decode_webp_reduced(std::string_view bytes, uint32_t max_side, uint64_t max_pixels) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return quip::error(kUnreadable);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) return quip::error(kUnreadable);
  const uint32_t w = static_cast<uint32_t>(config.input.width);
  const uint32_t h = static_cast<uint32_t>(config.input.height);
  // Both sides are divided by the same factor, rounding up. For 4500 × 3001 and max_side 1000 the
  // factor is 4 and the result 1125 × 751.
  const uint32_t factor = detail::reduction_factor(w, h, max_side);
  ReducedImage out;
  out.source_width = w;
  out.source_height = h;
  // Nothing to reduce, so the plain decoder runs and the limit applies to the source size.
  if (factor <= 1) {
    QUIP_TRY(out.image, decode_webp(bytes, max_pixels));
    return out;
  }
  const uint32_t ow = (w + factor - 1) / factor;
  const uint32_t oh = (h + factor - 1) / factor;
  QUIP_CHECK(check_size(ow, oh, max_pixels));
  out.image.width = ow;
  out.image.height = oh;
  out.image.pixels.resize(size_t{ow} * oh * 4);
  config.options.use_scaling = 1;
  config.options.scaled_width = static_cast<int>(ow);
  config.options.scaled_height = static_cast<int>(oh);
  config.output.colorspace = MODE_RGBA;
  // libwebp writes straight into out.image.pixels, so that string must not be resized until
  // WebPDecode returns. WebPFreeDecBuffer leaves external memory alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(out.image.pixels.data());
  config.output.u.RGBA.stride = static_cast<int>(ow * 4);
  config.output.u.RGBA.size = out.image.pixels.size();
  const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return quip::error(kUnreadable);
  return out;
}

// GIF (first frame) through stb_image, after its header-only size query.
quip::Result<RgbaImage> decode_stb(std::string_view bytes, uint64_t max_pixels) {
  // stb_image takes the length as an int, so longer input is refused before the cast below.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return quip::error(kTooLarge);
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return quip::error(kUnreadable);
  QUIP_CHECK(check_size(static_cast<uint64_t>(w), static_cast<uint64_t>(h), max_pixels));
  // The final 4 forces RGBA output whatever channel count the file has; comp still receives the
  // file's own count.
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!pixels) return quip::error(kUnreadable);
  RgbaImage out;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  // stb_image owns its buffer, so the pixels are copied out before it is freed.
  out.pixels.assign(reinterpret_cast<const char*>(pixels), size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return out;
}

}  // namespace

quip::Result<RgbaImage> decode_still(std::string_view bytes, uint64_t max_pixels) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes, max_pixels);
  if (starts_with(bytes, "\xFF\xD8\xFF")) {
    QUIP_TRY(ReducedImage whole, decode_jpeg(bytes, max_pixels));
    return std::move(whole.image);
  }
  // RIFF also wraps other formats such as WAV, so the form type at offset 8 decides. The length
  // test comes first because substr throws when its start lies past the end.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return decode_webp(bytes, max_pixels);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return decode_stb(bytes, max_pixels);
  // Two bytes make the weakest signature, so it is tried last.
  if (starts_with(bytes, "BM")) return decode_bmp(bytes, max_pixels);
  return quip::error(kUnreadable);
}

// Tries the reducing decoder for the recognised format. Whatever has none, or a PNG that its
// reducer hands back, falls through to decode_still, and the source size is then the decoded size.
quip::Result<ReducedImage> decode_still_reduced(std::string_view bytes, uint32_t max_side, uint64_t max_pixels) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) {
    // Only an empty optional falls through; a reducer that ran and failed returns its error here.
    if (auto reduced = detail::decode_png_reduced(bytes, max_side, max_pixels)) return std::move(*reduced);
  } else if (starts_with(bytes, "\xFF\xD8\xFF")) {
    auto decoded = decode_jpeg(bytes, max_pixels, max_side);
    if (decoded.ok() || max_side == 0 || decoded.error() != kTooLarge) return decoded;
    // A progressive file too large for libjpeg to hold: its DC scans give it at 1/8.
    if (auto dc = detail::decode_progressive_jpeg_dc(bytes, max_side, max_pixels)) return std::move(*dc);
    return decoded;
  } else if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    return decode_webp_reduced(bytes, max_side, max_pixels);
  }
  QUIP_TRY(RgbaImage image, decode_still(bytes, max_pixels));
  ReducedImage out;
  // The size is copied before the move below takes the image away.
  out.source_width = image.width;
  out.source_height = image.height;
  out.image = std::move(image);
  return out;
}

}  // namespace quip::image
