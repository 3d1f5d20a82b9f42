// A progressive JPEG of any size written directly, block by block, without a JPEG library:
// libjpeg keeps every coefficient of a progressive file while it writes one (gigabytes for a
// photo of 22,500 × 33,300 pixels), while this writer holds only the output. Each 8 × 8 block is
// flat (only its DC coefficient is non-zero), which the quadrants of one colour each need.
#include <array>
#include <cmath>

#include "support/pictures.h"

namespace quip::test {
namespace {

// Canonical Huffman codes from a DHT table's counts of codes of each length.
struct Codes {
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> length{};
  Codes(const std::array<uint8_t, 16>& counts, const std::string& values) {
    uint16_t next = 0;
    size_t i = 0;
    for (int len = 1; len <= 16; ++len, next <<= 1) {
      for (int k = 0; k < counts[len - 1]; ++k, ++next, ++i) {
        code[uint8_t(values[i])] = next;
        length[uint8_t(values[i])] = uint8_t(len);
      }
    }
  }
};

// The entropy-coded bits of one scan, with 0xFF bytes stuffed and the last byte padded with ones.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = uint8_t((acc_ << 1) | ((bits >> i) & 1));
      if (++used_ == 8) flush_byte();
    }
  }
  void finish() {
    while (used_ != 0) put(1, 1);
  }

 private:
  void flush_byte() {
    out_ += char(acc_);
    if (acc_ == 0xFF) out_ += '\0';
    acc_ = 0;
    used_ = 0;
  }
  std::string& out_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

void be16(std::string& out, uint32_t v) {
  out += char((v >> 8) & 0xff);
  out += char(v & 0xff);
}
void segment(std::string& out, uint8_t marker, const std::string& body) {
  out += '\xFF';
  out += char(marker);
  be16(out, uint32_t(body.size() + 2));
  out += body;
}

// The luminance DC table of the JPEG standard's examples (categories 0 to 11).
const std::array<uint8_t, 16> kDcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::string kDcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// An AC table of end-of-band runs only (EOB0 to EOB14), four bits each: every AC coefficient
// of the picture is zero.
const std::array<uint8_t, 16> kAcCounts = {0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::string kAcValues = {'\x00', '\x10', '\x20', '\x30', '\x40', '\x50', '\x60', '\x70',
                               '\x80', '\x90', '\xA0', '\xB0', '\xC0', '\xD0', '\xE0'};

// The DC coefficient, quantized by 8, of a flat block: its level-shifted value.
std::array<int, 3> ycbcr_dc(uint32_t rgba) {
  const double r = rgba >> 24, g = (rgba >> 16) & 0xff, b = (rgba >> 8) & 0xff;
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
  const double cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
  return {int(std::lround(y)) - 128, int(std::lround(cb)) - 128, int(std::lround(cr)) - 128};
}

void put_dc(BitWriter& w, const Codes& codes, int diff) {
  int magnitude = diff < 0 ? -diff : diff, category = 0;
  while (magnitude >> category) ++category;
  w.put(codes.code[category], codes.length[category]);
  if (category) w.put(uint32_t(diff < 0 ? diff + (1 << category) - 1 : diff), category);
}

}  // namespace

std::string make_progressive_jpeg(uint32_t w, uint32_t h, const std::array<uint32_t, 4>& quadrants) {
  std::string j("\xFF\xD8", 2);
  segment(j, 0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  std::string dqt(1, '\0');  // table 0, 8-bit values: 8 for DC, so a DC value is its block's level
  dqt += '\x08';
  dqt += std::string(63, '\x10');
  segment(j, 0xDB, dqt);
  // SOF2: progressive, Huffman; Y sampled 2 × 2, Cb and Cr 1 × 1 (4:2:0), all on table 0.
  std::string sof(1, '\x08');
  be16(sof, h);
  be16(sof, w);
  sof += std::string("\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 10);
  segment(j, 0xC2, sof);
  std::string dht(1, '\x00');  // DC table 0
  for (uint8_t c : kDcCounts) dht += char(c);
  dht += kDcValues;
  dht += '\x10';  // AC table 0
  for (uint8_t c : kAcCounts) dht += char(c);
  dht += kAcValues;
  segment(j, 0xC4, dht);
  const Codes dc_codes(kDcCounts, kDcValues), ac_codes(kAcCounts, kAcValues);

  // The quadrants meet on a whole macroblock (16 pixels), so no block is split between colours.
  const uint32_t mcus_x = (w + 15) / 16, mcus_y = (h + 15) / 16;
  const uint32_t split_x = (w / 2) / 16, split_y = (h / 2) / 16;
  std::array<std::array<int, 3>, 4> dc;
  for (size_t q = 0; q < 4; ++q) dc[q] = ycbcr_dc(quadrants[q]);

  // The DC scan, all three components interleaved: four Y blocks, then Cb and Cr, a macroblock.
  segment(j, 0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 10));
  {
    BitWriter bits(j);
    std::array<int, 3> previous{};
    for (uint32_t my = 0; my < mcus_y; ++my) {
      for (uint32_t mx = 0; mx < mcus_x; ++mx) {
        const std::array<int, 3>& v = dc[(my >= split_y ? 2 : 0) + (mx >= split_x ? 1 : 0)];
        for (int block = 0; block < 6; ++block) {
          const int c = block < 4 ? 0 : block - 3;
          put_dc(bits, dc_codes, v[c] - previous[c]);
          previous[c] = v[c];
        }
      }
    }
    bits.finish();
  }
  // One AC scan a component (1 to 63): every block ends at once, in runs of at most 32,767.
  const uint64_t luma_blocks = uint64_t((w + 7) / 8) * ((h + 7) / 8);
  const uint64_t chroma_blocks = uint64_t(((w + 1) / 2 + 7) / 8) * (((h + 1) / 2 + 7) / 8);
  for (int c = 1; c <= 3; ++c) {
    std::string sos = {'\x01', char(c), '\x00', '\x01', '\x3F', '\x00'};
    segment(j, 0xDA, sos);
    BitWriter bits(j);
    for (uint64_t left = c == 1 ? luma_blocks : chroma_blocks; left > 0;) {
      const uint32_t run = uint32_t(std::min<uint64_t>(left, 32'767));
      int r = 0;
      while ((run >> (r + 1)) != 0) ++r;
      const uint8_t symbol = uint8_t(r << 4);
      bits.put(ac_codes.code[symbol], ac_codes.length[symbol]);
      if (r) bits.put(run - (1u << r), r);
      left -= run;
    }
    bits.finish();
  }
  j += "\xFF\xD9";
  return j;
}

}  // namespace quip::test
