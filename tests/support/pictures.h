// Test-only: small media files made in the test, so that no fixture file is needed: a real
// decodable PNG, a real GIF, a real progressive JPEG of any size (byte by byte), a JPEG of any
// rows libjpeg encodes, a JPEG header, a WebP header and an MP4 box.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quip::test {

// One RGBA colour packed as make_png takes it (red in the high byte).
constexpr uint32_t pack_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | uint32_t(a);
}

// A real, decodable PNG of w x h pixels filled with one RGBA colour (stored deflate blocks).
// With `animated`, an acTL chunk is placed right after IHDR.
std::string make_png(uint32_t w, uint32_t h, uint32_t rgba = 0xff0000ff, bool animated = false);
// A real 1x1 GIF89a with the given logical screen size in its header.
std::string make_gif(uint16_t w = 1, uint16_t h = 1);
// A real progressive JPEG (4:2:0, a DC scan then one AC scan a component) of four quadrants,
// each of one colour (packed as pack_rgba makes it, alpha unused): top left, top right, bottom
// left, bottom right, meeting on a multiple of 16 pixels near the middle. Written without
// holding more than the file, so it can be made at any size (progressive_jpeg.cpp).
std::string make_progressive_jpeg(uint32_t w, uint32_t h, const std::array<uint32_t, 4>& quadrants);
// How encode_jpeg writes: libjpeg's defaults (baseline, quality 75, 4:2:0) unless asked.
struct JpegOptions {
  bool progressive = false;       // libjpeg's simple progression
  bool grey = false;              // one component: each row holds one byte a pixel, else three
  int quality = 0;                // 0 keeps libjpeg's default
  unsigned restart_interval = 0;  // in MCUs; 0 writes none
};
// A JPEG of w x h pixels that libjpeg encodes, each row filled by `row_of(y, row)` (RGB, or grey).
std::string encode_jpeg(uint32_t w, uint32_t h, const JpegOptions& options,
                        const std::function<void(uint32_t y, std::vector<uint8_t>& row)>& row_of);
// A JPEG header (SOI, APP0, SOF0 with the size), enough for sniffing and probing only.
std::string make_jpeg_header(uint16_t w, uint16_t h);
// A WebP RIFF header of the VP8X form (animated sets the animation flag).
std::string make_webp_vp8x(uint32_t w, uint32_t h, bool animated = false);
// An MP4 'ftyp' box with the given major brand, then an mdat box.
std::string make_mp4(const std::string& brand = "isom");

}  // namespace quip::test
