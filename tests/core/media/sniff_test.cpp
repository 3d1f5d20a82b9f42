// Content sniffing over a table of small headers made here.
#include <gtest/gtest.h>

#include "media/sniff.h"
#include "support/pictures.h"

namespace quip {
namespace {

// Taking the larger length means content already longer than n is never cut.
std::string pad(std::string s, size_t n) {
  s.resize(std::max(s.size(), n), '\0');
  return s;
}

// Brands must be four characters each, since the size is worked out from their number and not from
// their lengths. Other tests cut the result short to make a box that claims more than is there.
std::string brand_box(const std::string& major, const std::vector<std::string>& compat) {
  std::string box;
  // Eight bytes of box header, four of major brand and four of minor version make the 16. One
  // compatible brand gives 20.
  const uint32_t size = static_cast<uint32_t>(16 + 4 * compat.size());
  box += static_cast<char>(size >> 24);
  box += static_cast<char>(size >> 16);
  box += static_cast<char>(size >> 8);
  box += static_cast<char>(size);
  box += "ftyp" + major;
  box += std::string(4, '\0');
  for (const auto& c : compat) box += c;
  return box;
}

// Keeps the eight-byte PNG signature and fills up to the offset with 'x', so the marker begins
// exactly there. An offset below 8 puts it at 8. The filler is not a valid chunk chain, so the
// marker has to be found by its bytes alone.
std::string png_with_actl_at(size_t offset) {
  std::string b = test::make_png(1, 1);
  b = b.substr(0, 8) + std::string(offset > 8 ? offset - 8 : 0, 'x');
  b += "acTL";
  return b;
}

// Leaving mime empty marks content that must be refused. When mime is set, ext and kind must be
// set too, because the loop reads them without checking.
struct SniffCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> mime, ext, kind;
};

TEST(Sniff, Table) {
  using S = std::string;
  // Several rows come in pairs around one boundary. An acTL marker starting at 4095 makes a PNG a
  // gif kind, while one at 4096 leaves it an image. The animated WebP cut to 21 bytes is expected
  // as a still image. The ora and epub rows share the same ZIP start and differ in the mimetype
  // entry. A HEIF box that declares 20 bytes but has 16 is refused, and a PNG behind two other
  // bytes is not recognised, so signatures count only at their proper place.
  const SniffCase cases[] = {
      {"jpeg", test::make_jpeg_header(4, 3), S("image/jpeg"), S("jpg"), S("image")},
      {"png", test::make_png(2, 2), S("image/png"), S("png"), S("image")},
      {"apng", test::make_png(2, 2, 0xff, true), S("image/png"), S("png"), S("gif")},
      {"apng_actl_at_4095", png_with_actl_at(4095), S("image/png"), S("png"), S("gif")},
      {"png_actl_at_4096", png_with_actl_at(4096), S("image/png"), S("png"), S("image")},
      {"gif", test::make_gif(), S("image/gif"), S("gif"), S("gif")},
      {"webp_still", test::make_webp_vp8x(3, 3, false), S("image/webp"), S("webp"), S("image")},
      {"webp_animated", test::make_webp_vp8x(3, 3, true), S("image/webp"), S("webp"), S("gif")},
      {"webp_21_bytes", test::make_webp_vp8x(3, 3, true).substr(0, 21), S("image/webp"), S("webp"), S("image")},
      {"jp2", pad(S("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A\x00", 13), 16), S("image/jp2"), S("jp2"), S("image")},
      {"cr2", pad(S("II\x2A\x00\x10\x00\x00\x00\x43\x52\x02", 11), 16), S("image/x-canon-cr2"), S("cr2"), S("image")},
      {"tiff_le", pad(S("II\x2A\x00\x08\x00\x00\x00", 8), 16), S("image/tiff"), S("tif"), S("image")},
      {"tiff_be", pad(S("MM\x00\x2A\x00\x00\x00\x08", 8), 16), S("image/tiff"), S("tif"), S("image")},
      {"bmp", pad(S("BM"), 30), S("image/bmp"), S("bmp"), S("image")},
      {"jxr", pad(S("II\xBC"), 8), S("image/vnd.ms-photo"), S("jxr"), S("image")},
      {"psd", pad(S("8BPS"), 26), S("image/vnd.adobe.photoshop"), S("psd"), S("image")},
      {"ico", pad(S("\x00\x00\x01\x00", 4), 8), S("image/vnd.microsoft.icon"), S("ico"), S("image")},
      {"heic", brand_box("heic", {"mif1"}), S("image/heif"), S("heif"), S("image")},
      {"mif1_heic", brand_box("mif1", {"heic"}), S("image/heif"), S("heif"), S("image")},
      {"avif", brand_box("avif", {"mif1"}), S("image/avif"), S("avif"), S("image")},
      {"mif1_avif", brand_box("mif1", {"avif"}), S("image/avif"), S("avif"), S("image")},
      {"jxl_codestream", S("\xFF\x0A\x00", 3), S("image/jxl"), S("jxl"), S("image")},
      {"jxl_container", pad(S("\x00\x00\x00\x0C\x4A\x58\x4C\x20\x0D\x0A\x87\x0A", 12), 16), S("image/jxl"), S("jxl"), S("image")},
      {"ora", pad(S("PK\x03\x04", 4), 30) + "mimetypeimage/openraster" + S(8, 'x'), S("image/openraster"), S("ora"), S("image")},
      {"djvu", S("AT&TFORM\x00\x00\x00\x00" "DJVU", 16), S("image/vnd.djvu"), S("djvu"), S("image")},
      {"mp4_isom", test::make_mp4("isom"), S("video/mp4"), S("mp4"), S("video")},
      {"mp4_f4v", test::make_mp4("F4V "), S("video/mp4"), S("mp4"), S("video")},
      {"m4v", test::make_mp4("M4V "), S("video/x-m4v"), S("m4v"), S("video")},
      {"mov_qt", test::make_mp4("qt  "), S("video/quicktime"), S("mov"), S("video")},
      {"mov_moov", pad(S("\x00\x00\x00\x08moov", 8), 16), S("video/quicktime"), S("mov"), S("video")},
      {"mkv", S("\x1A\x45\xDF\xA3\x93\x42\x82\x88matroska", 16), S("video/x-matroska"), S("mkv"), S("video")},
      {"mkv_at_31", S("\x1A\x45\xDF\xA3", 4) + S(27, '\x01') + "matroska", S("video/x-matroska"), S("mkv"), S("video")},
      {"webm", S("\x1A\x45\xDF\xA3", 4) + S(27, '\x01') + "webm\x00\x00\x00\x00", S("video/webm"), S("webm"), S("video")},
      {"avi", pad(S("RIFF\x00\x00\x00\x00" "AVI ", 12), 16), S("video/x-msvideo"), S("avi"), S("video")},
      {"wmv", pad(S("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9", 10), 16), S("video/x-ms-wmv"), S("wmv"), S("video")},
      {"mpeg", pad(S("\x00\x00\x01\xBA", 4), 16), S("video/mpeg"), S("mpg"), S("video")},
      {"flv", pad(S("FLV\x01", 4), 16), S("video/x-flv"), S("flv"), S("video")},
      // Refused content.
      {"empty", S(), {}, {}, {}},
      {"text", S("hello, this is text"), {}, {}, {}},
      {"pdf", S("%PDF-1.7\n%..."), {}, {}, {}},
      {"zip", pad(S("PK\x03\x04", 4), 64), {}, {}, {}},
      {"mp3", pad(S("ID3\x03\x00", 5), 32), {}, {}, {}},
      {"exe_then_png", S("MZ") + test::make_png(1, 1), {}, {}, {}},
      {"elf", pad(S("\x7F" "ELF", 4), 64), {}, {}, {}},
      {"wasm", S("\x00\x61\x73\x6D\x01\x00\x00\x00", 8), {}, {}, {}},
      {"pem", S("-----BEGIN CERTIFICATE-----\n"), {}, {}, {}},
      {"der", pad(S("\x30\x82\x01\x00", 4), 16), {}, {}, {}},
      {"class", pad(S("\xCA\xFE\xBA\xBE", 4), 16), {}, {}, {}},
      {"epub", pad(S("PK\x03\x04", 4), 30) + "mimetypeapplication/epub+zip", {}, {}, {}},
      {"mobi", pad(S(), 60) + "BOOKMOBI", {}, {}, {}},
      {"heif_box_larger_than_content", brand_box("heic", {"mif1"}).substr(0, 16), {}, {}, {}},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto info = sniff_media(c.bytes);
    if (!c.mime) {
      // The message is built only when the expectation fails, which is when info holds a value, so
      // reading mime there is valid. The continue then keeps the row's empty optionals from being
      // read.
      EXPECT_FALSE(info.has_value()) << info->mime;
      continue;
    }
    // Must be an ASSERT: the lines below read through info, and it has to stop the test when there
    // is no result.
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->mime, *c.mime);
    EXPECT_EQ(info->ext, *c.ext);
    // The kind is compared through its text form, so the table also pins the words that text()
    // returns.
    EXPECT_EQ(info->kind.text(), *c.kind);
  }
}

}  // namespace
}  // namespace quip
