// Content sniffing and the size probe over any bytes: nothing may crash, and a size read is
// positive and no side passes 1,000,000 pixels.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz.h"
#include "media/probe.h"
#include "media/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view b(reinterpret_cast<const char*>(data), size);
  (void)quip::sniff_media(b);
  auto s = quip::probe_image_size(b);
  if (s && (s->width <= 0 || s->height <= 0 || s->width > 1'000'000 || s->height > 1'000'000)) std::abort();
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> seeds = {
      std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29),
      "GIF89a\x10\0\x10\0\x80\0\0",
      std::string("\xFF\xD8\xFF\xC0\0\x11\x08\0\x10\0\x10\x03", 12),
      std::string("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0\x0f\0\0\x0f\0\0", 30),
      std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24),
      std::string("II*\0\x08\0\0\0", 8),
  };
  std::ifstream heif(QUIP_FIXTURES_DIR "/media/heif_overflow.heic", std::ios::binary);
  seeds.emplace_back(std::istreambuf_iterator<char>(heif), std::istreambuf_iterator<char>());
  return seeds;
}
