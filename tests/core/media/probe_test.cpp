// Size probing over headers made here, and a repeated random-input run over sniffing and
// probing that must never crash or read out of bounds (run under the sanitizers).
#include <gtest/gtest.h>

#include <random>

#include "media/probe.h"
#include "media/sniff.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace quip {
namespace {

using S = std::string;

// Works from the top byte down, shifting by 24, 16, 8 and 0, so 0x01020304 is appended as 01 02 03
// 04.
void put_be32(S& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
// Keeps the low 16 bits and silently drops the rest, so a side passed by webp_lossy must fit in
// them.
void put_le16(S& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
// The low half goes first and each half is little-endian itself, so 40 is appended as 28 00 00 00.
void put_le32(S& s, uint32_t v) {
  put_le16(s, v & 0xffff);
  put_le16(s, v >> 16);
}
// The size field counts its own four bytes and the four of the type, hence the 8: an empty body
// gives a box of size 8. The type must be exactly four characters. Boxes nest by passing finished
// boxes, joined together, as the body.
S box(const S& type, const S& body) {
  S out;
  put_be32(out, static_cast<uint32_t>(8 + body.size()));
  return out + type + body;
}

// Places the width at offset 18 and the height at 22. A negative height keeps its two's complement
// bits through the cast, which is how a bitmap says its rows run top down; the table expects -8 to
// be reported as 8.
S bmp(int32_t w, int32_t h) {
  S b = "BM";
  b += S(12, '\0');
  put_le32(b, 40);
  put_le32(b, static_cast<uint32_t>(w));
  put_le32(b, static_cast<uint32_t>(h));
  b += S(16, '\0');
  return b;
}

// Builds a header and one directory with two entries, in either byte order. The sides use
// different field types on purpose, so a reader has to honour the type of each entry.
S tiff(bool little, uint32_t w, uint32_t h) {
  // The length is given because the literal holds a NUL, where a plain C string would end.
  S t = little ? S("II\x2A\x00", 4) : S("MM\x00\x2A", 4);
  auto p16 = [&](uint32_t v) {
    if (little) { t += static_cast<char>(v & 0xff); t += static_cast<char>(v >> 8); }
    else { t += static_cast<char>(v >> 8); t += static_cast<char>(v & 0xff); }
  };
  auto p32 = [&](uint32_t v) {
    if (little) { p16(v & 0xffff); p16(v >> 16); }
    else { p16(v >> 16); p16(v & 0xffff); }
  };
  // The directory starts at offset 8, straight after this header.
  p32(8);
  p16(2);
  // A SHORT sits in the first two bytes of its four-byte value field in both byte orders. Writing
  // it with p32 would move it to the last two bytes in the big-endian file.
  p16(256); p16(3); p32(1); p16(w); p16(0);  // ImageWidth, SHORT
  p16(257); p16(4); p32(1); p32(h);          // ImageLength, LONG
  p32(0);
  return t;
}

// The height is stored before the width, the reverse of the parameter order: height at offset 14,
// width at 18.
S psd(uint32_t w, uint32_t h) {
  S p = "8BPS";
  p += S("\x00\x01", 2) + S(6, '\0') + S("\x00\x03", 2);
  put_be32(p, h);
  put_be32(p, w);
  p += S(4, '\0');
  return p;
}

// A file under tests/fixtures, found from this source file's place.
S fixture(const std::string& name) {
  // Two levels above tests/core/media is tests, so the name is relative to tests/fixtures. The
  // source path compiled in must still resolve when the test runs.
  return test::read_file(std::filesystem::path(__FILE__).parent_path() / "../../fixtures" / name);
}

// Writes two ispe boxes, a 16 by 16 one first and the requested size second, so taking the first
// one found would give the wrong answer.
S heif(uint32_t w, uint32_t h, const S& brand) {
  S ftyp = brand + S(4, '\0') + "mif1" + brand;
  S ispe = S(4, '\0');
  put_be32(ispe, w);
  put_be32(ispe, h);
  S small = S(4, '\0');
  put_be32(small, 16);
  put_be32(small, 16);
  S ipco = box("ispe", small) + box("ispe", ispe);
  // The four zero bytes are the version and flags of meta, which come before its child boxes.
  S meta = S(4, '\0') + box("hdlr", S(20, '\0')) + box("iprp", box("ipco", ipco));
  return box("ftyp", ftyp) + box("meta", meta);
}

// Each side is stored less one in 14 bits, so both must be from 1 to 16384; a wider value would
// spill into the height. For 123 by 456 the packed value is 122 | (455 << 14).
S webp_lossless(uint32_t w, uint32_t h) {
  S data = "\x2F";
  uint32_t bits = (w - 1) | ((h - 1) << 14);
  put_le32(data, bits);
  S body = "WEBPVP8L";
  put_le32(body, static_cast<uint32_t>(data.size()));
  S r = "RIFF";
  // The RIFF size leaves out its own eight-byte header: 12 bytes of body and 5 of data give 17.
  put_le32(r, static_cast<uint32_t>(body.size() + data.size()));
  return r + body + data;
}

// Three zero frame tag bytes and the start code 9D 01 2A come before the sides. Sides must stay
// below 16384, as the top two bits of each field hold a scale.
S webp_lossy(uint32_t w, uint32_t h) {
  S data = S("\x00\x00\x00\x9D\x01\x2A", 6);
  put_le16(data, w);
  put_le16(data, h);
  S body = "WEBPVP8 ";
  put_le32(body, static_cast<uint32_t>(data.size()));
  S r = "RIFF";
  put_le32(r, static_cast<uint32_t>(body.size() + data.size()));
  return r + body + data;
}

// A JPEG XL codestream with an explicit (not multiple-of-8) size.
S jxl(uint32_t w, uint32_t h) {
  // Bits LSB first: div8 = 0, ysize: selector 0 (9 bits) h-1, ratio 0, xsize: selector 0, w-1.
  uint64_t bits = 0;
  int n = 0;
  // Places v at the current bit position and moves on. It does not mask v, so h and w must be from
  // 1 to 512 to fit their nine bits.
  auto put = [&](uint64_t v, int count) { bits |= v << n; n += count; };
  put(0, 1);
  put(0, 2);
  put(h - 1, 9);
  put(0, 3);
  put(0, 2);
  put(w - 1, 9);
  S s("\xFF\x0A", 2);
  // The fields add up to 26 bits, which round up to 4 bytes.
  for (int i = 0; i < (n + 7) / 8; ++i) s += static_cast<char>((bits >> (8 * i)) & 0xff);
  return s;
}

// Only the height is stored and the width follows from the ratio: 9 means 9 * 8 = 72 high and 72 *
// 16 / 9 = 128 wide. The five-bit field limits h_div8 to 1 to 32.
S jxl_ratio(uint32_t h_div8) {
  // div8 = 1, ysize_div8-1 (5 bits), ratio 5 (16:9).
  uint32_t bits = 1 | ((h_div8 - 1) << 1) | (5u << 6);
  S s("\xFF\x0A", 2);
  s += static_cast<char>(bits & 0xff);
  s += static_cast<char>((bits >> 8) & 0xff);
  return s;
}

S jpeg_with_app_segments(uint16_t w, uint16_t h) {
  S j = test::make_jpeg_header(w, h);
  S app1 = S("\xFF\xE1", 2);
  // The segment length is 0x1002: the 0x1000 bytes of payload plus the two length bytes
  // themselves.
  app1 += static_cast<char>(0x10);
  app1 += static_cast<char>(0x02);
  app1 += S(0x1000, 'e');
  return j.substr(0, 2) + app1 + S("\xFF\xFF", 2) + j.substr(2);  // with a fill byte
}

// An empty size means the probe must return nothing for these bytes.
struct ProbeCase {
  const char* name;
  S bytes;
  std::optional<std::pair<int64_t, int64_t>> size;
};

TEST(Probe, Table) {
  // The limit cases show that a side of 1,000,000 is accepted and 1,000,001 is not, and that an
  // oversized ispe is passed over in favour of the 16 by 16 one beside it.
  const ProbeCase cases[] = {
      {"png", test::make_png(7, 5), std::pair<int64_t, int64_t>(7, 5)},
      {"gif", test::make_gif(320, 200), std::pair<int64_t, int64_t>(320, 200)},
      {"jpeg", test::make_jpeg_header(640, 480), std::pair<int64_t, int64_t>(640, 480)},
      {"jpeg_after_app1", jpeg_with_app_segments(33, 44), std::pair<int64_t, int64_t>(33, 44)},
      {"webp_vp8x", test::make_webp_vp8x(1000, 2000), std::pair<int64_t, int64_t>(1000, 2000)},
      {"webp_vp8l", webp_lossless(123, 456), std::pair<int64_t, int64_t>(123, 456)},
      {"webp_vp8", webp_lossy(300, 150), std::pair<int64_t, int64_t>(300, 150)},
      {"bmp", bmp(9, 8), std::pair<int64_t, int64_t>(9, 8)},
      {"bmp_top_down", bmp(9, -8), std::pair<int64_t, int64_t>(9, 8)},
      {"tiff_le", tiff(true, 21, 34), std::pair<int64_t, int64_t>(21, 34)},
      {"tiff_be", tiff(false, 21, 34), std::pair<int64_t, int64_t>(21, 34)},
      {"psd", psd(50, 60), std::pair<int64_t, int64_t>(50, 60)},
      {"heic_largest_ispe", heif(4032, 3024, "heic"), std::pair<int64_t, int64_t>(4032, 3024)},
      {"avif", heif(64, 48, "avif"), std::pair<int64_t, int64_t>(64, 48)},
      {"jxl_explicit", jxl(100, 200), std::pair<int64_t, int64_t>(100, 200)},
      {"jxl_ratio_16_9", jxl_ratio(9), std::pair<int64_t, int64_t>(128, 72)},
      {"jxl_container", box("JXL ", S("\x0D\x0A\x87\x0A", 4)) + box("jxlc", jxl(5, 6)),
       std::pair<int64_t, int64_t>(5, 6)},
      {"video", test::make_mp4(), std::nullopt},
      {"truncated_png", test::make_png(7, 5).substr(0, 20), std::nullopt},
      {"zero_width_png", test::make_png(0, 5), std::nullopt},
      {"jpeg_without_frame", S("\xFF\xD8\xFF\xDA\x00\x02", 6), std::nullopt},
      {"tiff_ifd_past_end", S("II\x2A\x00\xFF\xFF\xFF\x7F", 8), std::nullopt},
      {"empty", S(), std::nullopt},
      {"heif_sides_near_2_32", fixture("media/heif_overflow.heic"), std::nullopt},
      {"heif_huge_ispe_beside_a_real_one", heif(0xFFFFFFFFu, 0xFD000000u, "heic"), std::pair<int64_t, int64_t>(16, 16)},
      {"png_side_over_a_million", test::make_png(1'000'001, 1).substr(0, 33), std::nullopt},
      {"png_side_of_a_million", test::make_png(1'000'000, 1).substr(0, 33), std::pair<int64_t, int64_t>(1'000'000, 1)},
  };
  // A damaged or replaced fixture could also yield no size and pass for the wrong reason, so its
  // length is pinned first.
  ASSERT_EQ(fixture("media/heif_overflow.heic").size(), 144u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = probe_image_size(c.bytes);
    if (!c.size) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->width, c.size->first);
    EXPECT_EQ(got->height, c.size->second);
  }
}

// Random bytes, and valid headers cut short or with random bytes flipped: every outcome is
// acceptable except a crash, a sanitizer report or a size that is not positive.
TEST(Probe, RandomInputNeverCrashes) {
  // The fixed seed repeats the same inputs on every run, so the round number in a failure message
  // is enough to reproduce it.
  std::mt19937_64 rng(20261215);
  const std::vector<S> seeds = {
      test::make_png(3, 3), test::make_gif(2, 2), test::make_jpeg_header(8, 8),
      test::make_webp_vp8x(4, 4, true), webp_lossless(4, 4), webp_lossy(4, 4), bmp(3, 3),
      tiff(true, 3, 3), tiff(false, 3, 3), psd(3, 3), heif(3, 3, "heic"), heif(3, 3, "avif"),
      jxl(3, 3), test::make_mp4("isom"), test::make_mp4("qt  "),
  };
  for (int round = 0; round < 20000; ++round) {
    S bytes;
    // Mode 0 is pure noise of 0 to 95 bytes, mode 1 cuts a seed and then overwrites bytes, and
    // mode 2 only overwrites.
    const int mode = static_cast<int>(rng() % 3);
    if (mode == 0) {
      bytes.resize(rng() % 96);
      for (char& ch : bytes) ch = static_cast<char>(rng());
    } else {
      bytes = seeds[rng() % seeds.size()];
      // The + 1 lets the length range from zero up to the whole seed.
      if (mode == 1) bytes.resize(rng() % (bytes.size() + 1));
      const int flips = 1 + static_cast<int>(rng() % 6);
      // A cut may leave nothing, and the emptiness check then prevents a modulo by zero.
      for (int i = 0; i < flips && !bytes.empty(); ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    }
    auto info = sniff_media(bytes);
    if (info) { ASSERT_TRUE(info->kind.known() && info->kind != MemeKind::Sticker); }
    auto size = probe_image_size(bytes);
    if (size) { ASSERT_TRUE(size->width > 0 && size->height > 0) << "round " << round; }
  }
}

}  // namespace
}  // namespace quip
