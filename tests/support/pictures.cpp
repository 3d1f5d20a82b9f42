/*
 * Builds media files as byte strings in memory, so that tests need no files on disk. PNG, GIF,
 * WebP, MP4 and the bare JPEG header are put together by hand, while encode_jpeg hands rows to
 * libjpeg. For a PNG, pixel rows are gathered, wrapped by zlib_stored and framed by chunk, which
 * adds length and checksum. Byte order follows the format: big-endian for PNG, JPEG and MP4,
 * little-endian for GIF, WebP and deflate block lengths.
 */
#include "support/pictures.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quip::test {

namespace {

void be32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}
void le16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// Low byte first: 0x012345 becomes 45 23 01. Bits above the 24th are dropped.
void le24(std::string& out, uint32_t v) {
  le16(out, v & 0xffff);
  out += static_cast<char>((v >> 16) & 0xff);
}
void le32(std::string& out, uint32_t v) {
  le16(out, v & 0xffff);
  le16(out, v >> 16);
}

uint32_t crc32(const std::string& data) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  uint32_t c = 0xffffffffu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void chunk(std::string& png, const char* type, const std::string& data) {
  be32(png, static_cast<uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so those two are joined first.
  // `type` must have at least four characters.
  std::string body = std::string(type, 4) + data;
  png += body;
  be32(png, crc32(body));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
  std::string out = "\x78\x01";
  size_t pos = 0;
  // A stored block holds at most 65535 bytes because its length field has 16 bits: 70000 bytes
  // become blocks of 65535 and 4465, only the second flagged as last. The test at the end lets
  // empty input still produce the one final block a stream needs.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    le16(out, static_cast<uint32_t>(n));
    // Deflate wants the length repeated as its one's complement, which decoders check.
    le16(out, static_cast<uint32_t>(~n & 0xffff));
    out.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  // Adler-32 of the uncompressed bytes. They are read as unsigned, since a signed 0xff would add
  // -1 instead of 255. A single byte 1 gives a = 2 and b = 2, stored as 00 02 00 02.
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  be32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string make_png(uint32_t w, uint32_t h, uint32_t rgba, bool animated) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // The explicit length matters here and in similar lines below: without it the string would stop
  // at the first zero byte.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  chunk(png, "IHDR", ihdr);
  if (animated) {
    std::string actl;
    be32(actl, 1);
    be32(actl, 0);
    chunk(png, "acTL", actl);
  }
  std::string raw;
  raw.reserve(static_cast<size_t>(h) * (1 + 4 * w));
  for (uint32_t y = 0; y < h; ++y) {
    // Each PNG row starts with a filter byte, 0 for none. A 2 x 2 picture thus takes 2 * (1 + 8) =
    // 18 raw bytes.
    raw += '\0';
    for (uint32_t x = 0; x < w; ++x) be32(raw, rgba);
  }
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", "");
  return png;
}

std::string make_gif(uint16_t w, uint16_t h) {
  std::string g = "GIF89a";
  le16(g, w);
  le16(g, h);
  g += std::string("\x80\x00\x00", 3);              // global colour table of 2
  g += std::string("\x00\x00\x00\xff\xff\xff", 6);  // black, white
  g += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // 1x1 image
  g += std::string("\x02\x02\x44\x01\x00", 5);      // LZW data
  g += ';';
  return g;
}

std::string encode_jpeg(uint32_t w, uint32_t h, const JpegOptions& options,
                        const std::function<void(uint32_t y, std::vector<uint8_t>& row)>& row_of) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates and grows one itself; it is ours to free after the copy
  // at the end.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = options.grey ? 1 : 3;
  c.in_color_space = options.grey ? JCS_GRAYSCALE : JCS_RGB;
  // Needs the input colour space set above, and resets the other settings, so quality, progression
  // and restart interval must come after it.
  jpeg_set_defaults(&c);
  if (options.quality > 0) jpeg_set_quality(&c, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&c);
  c.restart_interval = options.restart_interval;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{w} * static_cast<size_t>(c.input_components));
  while (c.next_scanline < h) {
    // One buffer serves all rows and still holds the previous row here, so the callback must fill
    // it fully and keep its size. jpeg_write_scanlines advances next_scanline, which ends the
    // loop.
    row_of(c.next_scanline, row);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return out;
}

std::string make_jpeg_header(uint16_t w, uint16_t h) {
  std::string j("\xFF\xD8", 2);
  j += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  j += std::string("\xFF\xC0\x00\x11\x08", 5);
  // JPEG stores the height before the width.
  j += static_cast<char>(h >> 8);
  j += static_cast<char>(h & 0xff);
  j += static_cast<char>(w >> 8);
  j += static_cast<char>(w & 0xff);
  j += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  j += std::string("\xFF\xD9", 2);
  return j;
}

std::string make_webp_vp8x(uint32_t w, uint32_t h, bool animated) {
  std::string chunk_data;
  chunk_data += static_cast<char>(animated ? 0x02 : 0x00);
  chunk_data += std::string(3, '\0');
  // VP8X stores each side minus one, so 256 is written as ff 00 00, and both sides must be at
  // least 1.
  le24(chunk_data, w - 1);
  le24(chunk_data, h - 1);
  std::string body = "WEBPVP8X";
  le32(body, static_cast<uint32_t>(chunk_data.size()));
  body += chunk_data;
  std::string riff = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WEBP", 8 for the chunk header and 10 of
  // data make 22.
  le32(riff, static_cast<uint32_t>(body.size()));
  return riff + body;
}

std::string make_mp4(const std::string& brand) {
  std::string m;
  // Box sizes count their own 8-byte header: five 4-byte fields make 20 here, and 8 + 8 make 16
  // for mdat. The 20 holds only for a brand of at least four characters.
  be32(m, 20);
  m += "ftyp";
  m += brand.substr(0, 4);
  be32(m, 0);
  m += "isom";
  be32(m, 16);
  m += "mdat";
  m += std::string(8, '\x01');
  return m;
}

}  // namespace quip::test
