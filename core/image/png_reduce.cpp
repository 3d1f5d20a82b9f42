// PNG decoding at reduced size: rows are read one at a time through libpng and folded into an
// alpha-weighted box average, so a picture of any size costs one source row plus the reduced
// result in memory. Interlaced files need every pass before a row is final; they are handed
// back to the whole-picture decoder (and its pixel limit).
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "image/decode_internal.h"

namespace quip::image::detail {
namespace {

struct MemoryReader {
  std::string_view bytes;
  size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (n > r->bytes.size() - r->at) png_error(png, "truncated");
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
}

void fail_quietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warn_quietly(png_structp, png_const_charp) {}

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  bool interlaced = false;
};

// Owns the libpng structures; destroyed on every path.
struct PngReadHandle {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReadHandle() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail_quietly, warn_quietly);
    if (png) info = png_create_info_struct(png);
  }
  ~PngReadHandle() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  PngReadHandle(const PngReadHandle&) = delete;
  PngReadHandle& operator=(const PngReadHandle&) = delete;
};

// The functions that libpng may leave through longjmp hold no object with a destructor and
// read nothing after the jump but their own return value.
bool read_header(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // Every format becomes 8-bit RGBA: palettes and low bit depths expanded, transparency
  // chunks turned into alpha, 16 bits scaled, grey copied into the three colours.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == size_t{header->width} * 4;
}

// Per reduced pixel: the alpha-weighted colour sums, the plain colour sums (for blocks that are
// wholly transparent) and the alpha sum.
struct BoxSums {
  uint64_t weighted[3];
  uint64_t plain[3];
  uint64_t alpha;
};

void add_row(const uint8_t* row, uint32_t width, uint32_t factor, BoxSums* sums) {
  for (uint32_t x0 = 0, ox = 0; x0 < width; x0 += factor, ++ox) {
    const uint32_t x1 = std::min(width, x0 + factor);
    uint64_t w0 = 0, w1 = 0, w2 = 0, p0 = 0, p1 = 0, p2 = 0, a = 0;
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t* px = row + size_t{x} * 4;
      const uint32_t al = px[3];
      p0 += px[0];
      p1 += px[1];
      p2 += px[2];
      w0 += uint32_t{px[0]} * al;
      w1 += uint32_t{px[1]} * al;
      w2 += uint32_t{px[2]} * al;
      a += al;
    }
    BoxSums& s = sums[ox];
    s.weighted[0] += w0;
    s.weighted[1] += w1;
    s.weighted[2] += w2;
    s.plain[0] += p0;
    s.plain[1] += p1;
    s.plain[2] += p2;
    s.alpha += a;
  }
}

void emit_row(BoxSums* sums, uint32_t source_width, uint32_t factor, uint32_t rows, uint8_t* out,
              uint32_t out_width) {
  for (uint32_t ox = 0; ox < out_width; ++ox) {
    const uint32_t block_w = std::min(factor, source_width - ox * factor);
    const uint64_t n = uint64_t{block_w} * rows;
    BoxSums& s = sums[ox];
    uint8_t* px = out + size_t{ox} * 4;
    for (int c = 0; c < 3; ++c) {
      px[c] = static_cast<uint8_t>(s.alpha > 0 ? (s.weighted[c] + s.alpha / 2) / s.alpha
                                               : (s.plain[c] + n / 2) / n);
    }
    px[3] = static_cast<uint8_t>((s.alpha + n / 2) / n);
    s = BoxSums{};
  }
}

struct ReduceBuffers {
  uint8_t* row;
  BoxSums* sums;
  uint8_t* out;
};

bool read_reduced_rows(png_structp png, png_infop info, const PngHeader* header, uint32_t factor,
                       const ReduceBuffers* buffers) {
  if (setjmp(png_jmpbuf(png))) return false;
  const uint32_t out_width = (header->width + factor - 1) / factor;
  uint32_t out_y = 0;
  uint32_t rows = 0;
  for (uint32_t y = 0; y < header->height; ++y) {
    png_read_row(png, buffers->row, nullptr);
    add_row(buffers->row, header->width, factor, buffers->sums);
    if (++rows == factor || y + 1 == header->height) {
      emit_row(buffers->sums, header->width, factor, rows,
               buffers->out + size_t{out_y} * out_width * 4, out_width);
      ++out_y;
      rows = 0;
    }
  }
  // The chunks after the pixels are not needed; the picture is complete.
  (void)info;
  return true;
}

}  // namespace

std::optional<quip::Result<ReducedImage>> decode_png_reduced(std::string_view bytes, uint32_t max_side,
                                                             uint64_t max_pixels) {
  PngReadHandle handle;
  if (!handle.png || !handle.info) return quip::Result<ReducedImage>(quip::error(kUnreadable));
  MemoryReader reader{bytes, 0};
  png_set_read_fn(handle.png, &reader, read_from_memory);
  PngHeader header;
  if (!read_header(handle.png, handle.info, &header)) return quip::Result<ReducedImage>(quip::error(kUnreadable));
  const uint32_t factor = reduction_factor(header.width, header.height, max_side);
  // Small pictures and interlaced ones go to the whole-picture decoder.
  if (factor <= 1 || header.interlaced) return std::nullopt;

  const uint32_t out_w = (header.width + factor - 1) / factor;
  const uint32_t out_h = (header.height + factor - 1) / factor;
  if (auto st = check_size(out_w, out_h, max_pixels); !st.ok()) {
    return quip::Result<ReducedImage>(std::move(st).take_error());
  }
  ReducedImage result;
  result.source_width = header.width;
  result.source_height = header.height;
  result.image.width = out_w;
  result.image.height = out_h;
  result.image.pixels.resize(size_t{out_w} * out_h * 4);
  std::vector<uint8_t> row(size_t{header.width} * 4);
  std::vector<BoxSums> sums(out_w, BoxSums{});
  const ReduceBuffers buffers{row.data(), sums.data(), reinterpret_cast<uint8_t*>(result.image.pixels.data())};
  if (!read_reduced_rows(handle.png, handle.info, &header, factor, &buffers)) {
    return quip::Result<ReducedImage>(quip::error(kUnreadable));
  }
  return quip::Result<ReducedImage>(std::move(result));
}

}  // namespace quip::image::detail
