// Content sniffing by an ordered type table. Program, library, certificate and e-book
// signatures come first so that such content is refused even when a picture follows inside
// it; then the picture and video entries; the first matching entry decides.
#include "media/sniff.h"

#include <algorithm>

#include "media/bytes_view.h"

namespace quip {

namespace {

using bytes::at;
using bytes::has;
using bytes::u8;
using std::string_view;

// Names the type of some content from its leading bytes by running the tests of kTable in order.
// sniff_media stops at the first match: a picture or video entry yields a MediaInfo, while a match
// on any other entry, or no match, yields nullopt. Order therefore carries meaning, since several
// tests accept content that a neighbouring entry describes more exactly. GIFs, and PNG or WebP
// files marked as animated, are then given the kind Gif, with MIME type and extension unchanged.
constexpr string_view operator""_b(const char* s, size_t n) { return string_view(s, n); }

bool tiff_header(string_view b) {
  // The signatures contain zero bytes, so the _b suffix passes on the literal's full length; a
  // plain C string would end at the first zero.
  return at(b, 0, "\x49\x49\x2A\x00"_b) || at(b, 0, "\x4D\x4D\x00\x2A"_b);
}
// A CR2 file begins with a TIFF header and is told apart by its mark at offset 8, so its entry
// stands before the TIFF one.
bool is_cr2(string_view b) { return b.size() >= 11 && tiff_header(b) && at(b, 8, "\x43\x52\x02"_b); }

// The box of an ISO base media file: major brand and compatible brands, when the first box
// is an ftyp box no larger than the content.
struct Brands {
  // Both views point into the sniffed content and are valid only as long as it is.
  string_view major;
  string_view box;  // the whole ftyp box
  bool has_compatible(string_view brand) const {
    // Compatible brands start at 16, after the 8-byte box header, the major brand and the minor
    // version. A 24-byte box holds two, at 16 and 20; a leftover of fewer than four bytes is
    // ignored.
    for (size_t off = 16; off + 4 <= box.size(); off += 4) {
      if (box.substr(off, 4) == brand) return true;
    }
    return false;
  }
  bool any(string_view brand) const { return major == brand || has_compatible(brand); }
};

std::optional<Brands> ftyp_brands(string_view b) {
  if (b.size() < 16 || !at(b, 4, "ftyp")) return std::nullopt;
  const uint32_t size = *bytes::be32(b, 0);
  // The whole box must be in the bytes given, or the brand list would be cut short. A stated size
  // below 20 leaves no room for compatible brands, and just the major one can match.
  if (size > b.size()) return std::nullopt;
  return Brands{b.substr(8, 4), b.substr(0, size)};
}

bool is_heif(string_view b) {
  auto br = ftyp_brands(b);
  if (!br) return false;
  if (br->major == "heic") return true;
  // mif1 and msf1 name the container, not the codec, so heic must also be listed. A mif1 file
  // listing avif instead fails here and is taken by is_avif.
  return (br->major == "mif1" || br->major == "msf1") && br->has_compatible("heic");
}

bool is_avif(string_view b) {
  auto br = ftyp_brands(b);
  // Accepts the brand in either place, so a file with major brand isom that lists avif is a
  // picture: this entry is tried before video/mp4.
  return br && (br->any("avif") || br->any("avis"));
}

// Looks at the major brand alone and, unlike ftyp_brands, does not need the whole box to be
// present.
bool is_mp4(string_view b) {
  static constexpr string_view kBrands[] = {
      "avc1", "dash", "F4P ", "F4V ", "iso2", "iso3", "iso4", "iso5", "iso6", "isom",
      "mmp4", "mp41", "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NDSH", "NDSM",
      "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "NSDC"};
  if (b.size() < 12 || !at(b, 4, "ftyp")) return false;
  const string_view major = b.substr(8, 4);
  for (string_view brand : kBrands) {
    if (major == brand) return true;
  }
  return false;
}

// The pairs are machine numbers stored low byte first, so 64 86 reads as 0x8664.
bool is_coff(string_view b) {
  return b.size() >= 2 && (at(b, 0, "\x4C\x01"_b) || at(b, 0, "\x64\x86"_b) || at(b, 0, "\xAA\x64"_b));
}

// Covers the 32-bit and 64-bit magic numbers, each in both byte orders.
bool is_mach(string_view b) {
  return at(b, 0, "\xFE\xED\xFA\xCE"_b) || at(b, 0, "\xFE\xED\xFA\xCF"_b) ||
         at(b, 0, "\xCE\xFA\xED\xFE"_b) || at(b, 0, "\xCF\xFA\xED\xFE"_b);
}

// The strings are literals and the test a plain function pointer, so a lambda in the table must
// capture nothing.
struct Entry {
  const char* mime;
  const char* ext;
  bool (*test)(string_view);
};

// The ordered table. Entries after the videos (audio, fonts, documents, archives, text) are
// left out: content that only they match is refused exactly like unknown content.
const Entry kTable[] = {
    {"application/wasm", "wasm", [](string_view b) { return at(b, 0, "\x00\x61\x73\x6D\x01\x00\x00\x00"_b); }},
    {"application/x-executable", "elf", [](string_view b) { return at(b, 0, "\x7F" "ELF"_b); }},
    {"application/vnd.microsoft.portable-executable", "exe", [](string_view b) { return at(b, 0, "MZ"); }},
    {"application/vnd.microsoft.portable-executable", "dll", [](string_view b) { return at(b, 0, "MZ"); }},
    {"application/java", "class", [](string_view b) { return at(b, 0, "\xCA\xFE\xBA\xBE"_b); }},
    {"application/x-llvm", "bc", [](string_view b) { return at(b, 0, "BC"); }},
    {"application/x-mach-binary", "mach", is_mach},
    {"application/vnd.android.dex", "dex", [](string_view b) { return b.size() >= 8 && at(b, 0, "dex\n"); }},
    {"application/vnd.android.dey", "dey", [](string_view b) { return b.size() >= 8 && at(b, 0, "dey\n"); }},
    {"application/x-x509-ca-cert", "der", [](string_view b) { return at(b, 0, "\x30\x82"_b); }},
    {"application/x-executable", "obj", is_coff},
    {"application/x-x509-ca-cert", "pem", [](string_view b) { return at(b, 0, "-----BEGIN "); }},
    {"application/epub+zip", "epub", [](string_view b) {
       // A ZIP entry's name starts at 30, and here its uncompressed content follows directly. The
       // 28 characters compared end at byte 58, hence the size asked for.
       return b.size() >= 58 && at(b, 0, "PK\x03\x04"_b) && at(b, 30, "mimetypeapplication/epub+zip");
     }},
    {"application/x-mobipocket-ebook", "mobi", [](string_view b) { return b.size() >= 68 && at(b, 60, "BOOKMOBI"); }},

    {"image/jpeg", "jpg", [](string_view b) { return at(b, 0, "\xFF\xD8\xFF"_b); }},
    {"image/jp2", "jp2", [](string_view b) { return at(b, 0, "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A\x00"_b); }},
    {"image/png", "png", [](string_view b) { return at(b, 0, "\x89\x50\x4E\x47"_b); }},
    {"image/gif", "gif", [](string_view b) { return at(b, 0, "GIF"); }},
    {"image/webp", "webp", [](string_view b) { return b.size() >= 12 && at(b, 8, "WEBP"); }},
    {"image/x-canon-cr2", "cr2", is_cr2},
    {"image/tiff", "tif", [](string_view b) {
       return b.size() >= 10 && tiff_header(b) && u8(b, 8) != 0x43 && u8(b, 9) != 0x52 && !is_cr2(b);
     }},
    {"image/bmp", "bmp", [](string_view b) { return at(b, 0, "BM"); }},
    {"image/vnd.ms-photo", "jxr", [](string_view b) { return at(b, 0, "\x49\x49\xBC"_b); }},
    {"image/vnd.adobe.photoshop", "psd", [](string_view b) { return at(b, 0, "8BPS"); }},
    {"image/vnd.microsoft.icon", "ico", [](string_view b) { return at(b, 0, "\x00\x00\x01\x00"_b); }},
    {"image/heif", "heif", is_heif},
    {"image/avif", "avif", is_avif},
    {"image/jxl", "jxl", [](string_view b) {
       // The first form is a bare codestream, the second the box container that wraps one.
       return (b.size() >= 3 && at(b, 0, "\xFF\x0A"_b)) ||
              at(b, 0, "\x00\x00\x00\x0C\x4A\x58\x4C\x20\x0D\x0A\x87\x0A"_b);
     }},
    {"image/openraster", "ora", [](string_view b) {
       return b.size() >= 58 && at(b, 0, "PK\x03\x04"_b) && at(b, 30, "mimetypeimage/openraster");
     }},
    {"image/vnd.djvu", "djvu", [](string_view b) { return b.size() >= 15 && at(b, 0, "AT&TFORM") && at(b, 12, "DJV"); }},
    {"video/mp4", "mp4", is_mp4},
    {"video/x-m4v", "m4v", [](string_view b) { return b.size() >= 11 && at(b, 4, "ftyp") && at(b, 8, "M4V"); }},
    {"video/x-matroska", "mkv", [](string_view b) {
       // Matroska and WebM share the first four bytes, and the WebM entry tests nothing more. This
       // entry has to stay ahead of it, or Matroska files would be reported as WebM.
       return at(b, 0, "\x1A\x45\xDF\xA3\x93\x42\x82\x88matroska"_b) || at(b, 31, "matroska");
     }},
    {"video/webm", "webm", [](string_view b) { return at(b, 0, "\x1A\x45\xDF\xA3"_b); }},
    {"video/quicktime", "mov", [](string_view b) {
       // Files without an ftyp box may start directly with moov or mdat. The test at 12 finds an
       // mdat that follows an empty 8-byte box.
       return b.size() >= 16 &&
              (at(b, 4, "ftypqt  ") || at(b, 4, "moov") || at(b, 4, "mdat") || at(b, 12, "mdat"));
     }},
    {"video/x-msvideo", "avi", [](string_view b) { return b.size() >= 11 && at(b, 0, "RIFF") && at(b, 8, "AVI"); }},
    {"video/x-ms-wmv", "wmv", [](string_view b) { return at(b, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"_b); }},
    {"video/mpeg", "mpg", [](string_view b) {
       // Three start code bytes are followed by a code from B0 to BF, so 00 00 01 BA matches.
       return at(b, 0, "\x00\x00\x01"_b) && has(b, 3, 1) && u8(b, 3) >= 0xB0 && u8(b, 3) <= 0xBF;
     }},
    {"video/x-flv", "flv", [](string_view b) { return at(b, 0, "FLV\x01"_b); }},
};

bool animated_png(string_view b) {
  // An acTL chunk starting anywhere in the first 4,096 bytes.
  const size_t limit = std::min<size_t>(b.size(), 4096 + 3);
  // The three extra bytes let a tag starting at the last allowed offset, 4095, be seen whole, as
  // it ends at 4098. A shorter input is searched to its end.
  return b.substr(0, limit).find("acTL") != string_view::npos;
}

bool animated_webp(string_view b) {
  // The flags byte is at 20, after the RIFF header and the chunk's type and length; 0x02 is its
  // animation bit. Files without a VP8X chunk count as still.
  return b.size() >= 22 && at(b, 12, "VP8X") && (u8(b, 20) & 0x02) != 0;
}

}  // namespace

std::optional<MediaInfo> sniff_media(std::string_view b) {
  for (const Entry& e : kTable) {
    if (!e.test(b)) continue;
    const string_view mime(e.mime);
    const bool image = mime.substr(0, 6) == "image/";
    const bool video = mime.substr(0, 6) == "video/";
    // A program, certificate or e-book match ends the search here. Carrying on instead could let a
    // later picture or video entry accept the same bytes.
    if (!image && !video) return std::nullopt;
    MediaInfo info{e.mime, e.ext, image ? MemeKind::Image : MemeKind::Video};
    // A GIF gets this kind even with a single frame, as its frames are not counted; PNG and WebP
    // need their animation mark.
    if (mime == "image/gif" || (mime == "image/png" && animated_png(b)) ||
        (mime == "image/webp" && animated_webp(b))) {
      info.kind = MemeKind::Gif;
    }
    return info;
  }
  return std::nullopt;
}

}  // namespace quip
