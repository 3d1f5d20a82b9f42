// Content sniffing, the size probe and the picture check over any bytes: nothing may crash, a
// size read is positive and no side passes 1,000,000 pixels, and the picture check answers the
// same whether the bytes come at once or in pieces.
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz.h"
#include "media/picture_check.h"
#include "media/probe.h"
#include "media/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view b(reinterpret_cast<const char*>(data), size);
  if (auto info = quip::sniff_media(b)) {
    const bool whole = quip::picture_readable(info->mime, b);
    quip::PictureCheck pieces(info->mime);
    for (size_t i = 0; i < b.size(); i += 1 + i % 13) pieces.feed(b.substr(i, 1 + i % 13));
    if (pieces.readable() != whole) std::abort();
  }
  auto s = quip::probe_image_size(b);
  if (s && (s->width <= 0 || s->height <= 0 || s->width > 1'000'000 || s->height > 1'000'000)) std::abort();
  return 0;
}

namespace {

void chunk(std::string& png, const char* type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(v >> shift);
  };
  be32(static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  be32(static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A whole 2x2 PNG, so the picture check's walk has a complete picture to start from.
std::string small_png() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", std::string("\0\0\0\x02\0\0\0\x02\x08\x06\0\0\0", 13));
  const std::string raw(2 * (1 + 8), '\x7f');
  std::string packed(compressBound(raw.size()), '\0');
  uLongf n = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(n);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> seeds = {
      std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29),
      "GIF89a\x10\0\x10\0\x80\0\0",
      std::string("\xFF\xD8\xFF\xC0\0\x11\x08\0\x10\0\x10\x03", 12),
      std::string("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0\x0f\0\0\x0f\0\0", 30),
      std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24),
      std::string("II*\0\x08\0\0\0", 8),
      small_png(),
      std::string("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 35),
      std::string("\xFF\xD8\xFF\xC0\0\x0b\x08\0\x01\0\x01\x01\x01\x11\0\xFF\xDA\0\x08\x01\x01\0\0\x3f\0"
                  "\x12\x34\xFF\x00\xFF\xD0\x56\xFF\xD9", 34),
  };
  std::ifstream heif(QUIP_FIXTURES_DIR "/media/heif_overflow.heic", std::ios::binary);
  seeds.emplace_back(std::istreambuf_iterator<char>(heif), std::istreambuf_iterator<char>());
  return seeds;
}
