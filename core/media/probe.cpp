// Picture sizes from headers. Each reader checks every offset before reading it and walks
// structures with bounded loops, so truncated or hostile headers give "unknown", never a
// read past the end or an endless loop.
#include "media/probe.h"

#include <algorithm>

#include "media/bytes_view.h"

namespace quip {

namespace {

using bytes::at;
using bytes::has;
using bytes::u8;
using std::string_view;
using Size = std::optional<ImageSize>;

// Recognises a picture by its leading bytes, then reads width and height from the fixed offset,
// segment chain, directory or box tree where that format keeps them. probe_image_size picks one
// reader by signature and its answer is final: a reader that fails does not hand over to another.
// The readers rely on that choice; jpeg, for one, starts at offset 2 because the first two bytes
// have already matched. Sizes leave through make, which turns a zero or oversized side into
// nullopt. No state is kept between calls.
constexpr string_view operator""_b(const char* s, size_t n) { return string_view(s, n); }

// No picture has a side above this; a header that says so is hostile or broken, and keeping
// sides this small keeps every product of two sides (areas) far inside 64 bits.
constexpr uint64_t kMaxSide = 1'000'000;

Size make(uint64_t w, uint64_t h) {
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  return ImageSize{static_cast<int64_t>(w), static_cast<int64_t>(h)};
}

// IHDR must be the first chunk: its type sits at 12, after the 8-byte signature and the 4-byte
// chunk length.
Size png(string_view b) {
  if (!at(b, 12, "IHDR")) return std::nullopt;
  auto w = bytes::be32(b, 16);
  auto h = bytes::be32(b, 20);
  if (!w || !h) return std::nullopt;
  return make(*w, *h);
}

Size gif(string_view b) {
  auto w = bytes::le16(b, 6);
  auto h = bytes::le16(b, 8);
  if (!w || !h) return std::nullopt;
  return make(*w, *h);
}

Size bmp(string_view b) {
  auto header = bytes::le32(b, 14);
  if (!header) return std::nullopt;
  // The header's own length tells the two layouts apart; this older one has narrower fields, so
  // its height is at 20 instead of 22.
  if (*header == 12) {  // BITMAPCOREHEADER: 16-bit sizes
    auto w = bytes::le16(b, 18);
    auto h = bytes::le16(b, 20);
    if (!w || !h) return std::nullopt;
    return make(*w, *h);
  }
  auto w = bytes::le32(b, 18);
  auto h = bytes::le32(b, 22);
  if (!w || !h) return std::nullopt;
  const int64_t sw = static_cast<int32_t>(*w);
  // Widened to 64 bits before the sign is dropped, so even the lowest 32-bit value can be negated.
  // A stored -1000 gives a height of 1000.
  const int64_t sh = static_cast<int32_t>(*h);  // negative for top-down rows
  if (sw <= 0) return std::nullopt;
  return make(static_cast<uint64_t>(sw), static_cast<uint64_t>(sh < 0 ? -sh : sh));
}

Size jpeg(string_view b) {
  size_t pos = 2;
  while (pos < b.size()) {
    if (u8(b, pos) != 0xFF) return std::nullopt;
    while (pos < b.size() && u8(b, pos) == 0xFF) ++pos;  // fill bytes
    if (pos >= b.size()) return std::nullopt;
    const uint8_t marker = u8(b, pos++);
    // These markers stand alone with no length field, so reading one would take the following
    // bytes for a length and lose the chain.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or scan before a frame
    auto len = bytes::be16(b, pos);
    if (!len || *len < 2) return std::nullopt;
    // C4, C8 and CC lie in the frame header range but are not frame headers, so they are stepped
    // over like other segments.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                     marker != 0xCC;
    if (sof) {
      // Past the two length bytes and one precision byte; height is stored before width.
      auto h = bytes::be16(b, pos + 3);
      auto w = bytes::be16(b, pos + 5);
      if (!w || !h) return std::nullopt;
      return make(*w, *h);
    }
    // The length counts its own two bytes. A segment whose marker ends at 3 has its length at 4;
    // with a length of 16 the next 0xFF is expected at 20.
    pos += *len;
  }
  return std::nullopt;
}

Size webp(string_view b) {
  if (at(b, 12, "VP8 ")) {
    if (!at(b, 23, "\x9D\x01\x2A"_b)) return std::nullopt;
    auto w = bytes::le16(b, 26);
    auto h = bytes::le16(b, 28);
    if (!w || !h) return std::nullopt;
    // The low 14 bits are the size and the top two a scaling hint: 0x4140 means 320 pixels, not
    // 16,704.
    return make(*w & 0x3FFF, *h & 0x3FFF);
  }
  if (at(b, 12, "VP8L")) {
    if (!has(b, 20, 5) || u8(b, 20) != 0x2F) return std::nullopt;
    const uint32_t bits = *bytes::le32(b, 21);
    // Both sides are packed as 14-bit values one less than the size, width in the low bits, so a
    // stored 0 means 1 pixel.
    return make((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (at(b, 12, "VP8X")) {
    auto w = bytes::le24(b, 24);
    auto h = bytes::le24(b, 27);
    if (!w || !h) return std::nullopt;
    return make(uint64_t{*w} + 1, uint64_t{*h} + 1);
  }
  return std::nullopt;
}

Size tiff(string_view b) {
  const bool le = at(b, 0, "II");
  // The byte order mark governs all later numbers, so the reads below go through these two
  // helpers.
  auto r16 = [&](size_t off) { return le ? bytes::le16(b, off) : bytes::be16(b, off); };
  auto r32 = [&](size_t off) { return le ? bytes::le32(b, off) : bytes::be32(b, off); };
  auto ifd = r32(4);
  if (!ifd) return std::nullopt;
  auto count = r16(*ifd);
  if (!count) return std::nullopt;
  std::optional<uint32_t> w, h;
  for (uint32_t i = 0; i < *count; ++i) {
    // Entries are 12 bytes each after a 2-byte count. With the directory at 8, entry 0 is at 10
    // and entry 1 at 22.
    const size_t entry = size_t{*ifd} + 2 + size_t{i} * 12;
    auto tag = r16(entry);
    auto type = r16(entry + 2);
    if (!tag || !type) return std::nullopt;
    if (*tag != 256 && *tag != 257) continue;
    std::optional<uint32_t> value;
    // A SHORT fills only the first two bytes of the four-byte value field. Reading four would give
    // a wrong number in big-endian files.
    if (*type == 3) value = r16(entry + 8);       // SHORT
    else if (*type == 4) value = r32(entry + 8);  // LONG
    if (!value) return std::nullopt;
    (*tag == 256 ? w : h) = value;
    if (w && h) return make(*w, *h);
  }
  return std::nullopt;
}

// Height comes first in this header, the reverse of PNG.
Size psd(string_view b) {
  auto h = bytes::be32(b, 14);
  auto w = bytes::be32(b, 18);
  if (!w || !h) return std::nullopt;
  return make(*w, *h);
}

// ---- ISO base media (HEIF, AVIF): the largest 'ispe' property in meta/iprp/ipco ----

struct Box {
  string_view type;
  string_view body;
};

// The boxes directly inside `data`, at most `limit` of them.
template <class F>
void each_box(string_view data, F&& visit, int limit = 256) {
  size_t pos = 0;
  while (limit-- > 0 && has(data, pos, 8)) {
    uint64_t size = *bytes::be32(data, pos);
    size_t header = 8;
    if (size == 1) {
      auto large = bytes::be64(data, pos + 8);
      if (!large) return;
      size = *large;
      header = 16;
    } else if (size == 0) {
      // A size of 0 means the box runs to the end of the data.
      size = data.size() - pos;
    }
    // The lower bound makes pos advance by at least a header on each turn; the upper one keeps the
    // substr and the addition inside the data.
    if (size < header || size > data.size() - pos) return;
    visit(Box{data.substr(pos + 4, 4), data.substr(pos + header, size - header)});
    pos += size;
  }
}

Size heif(string_view b) {
  Size best;
  each_box(b, [&](const Box& top) {
    if (top.type != "meta" || top.body.size() < 4) return;
    // meta opens with four bytes of version and flags before its child boxes; ispe has the same
    // prefix, which is why its width is at 4.
    each_box(top.body.substr(4), [&](const Box& iprp) {
      if (iprp.type != "iprp") return;
      each_box(iprp.body, [&](const Box& ipco) {
        if (ipco.type != "ipco") return;
        each_box(ipco.body, [&](const Box& prop) {
          if (prop.type != "ispe") return;
          auto w = bytes::be32(prop.body, 4);
          auto h = bytes::be32(prop.body, 8);
          if (!w || !h) return;
          Size s = make(*w, *h);  // sides of at most kMaxSide: the areas cannot overflow
          // A file may describe tiles or a thumbnail beside the whole picture: of 512 x 512 and
          // 4032 x 3024 the second is kept. On equal areas the first stays.
          if (s && (!best || s->width * s->height > best->width * best->height)) best = s;
        });
      });
    });
  });
  return best;
}

// ---- JPEG XL: the SizeHeader of the codestream ----

class BitReader {
 public:
  BitReader(string_view b, size_t start) : b_(b), pos_(start * 8) {}
  // Takes bits from the lowest of each byte upwards, the first one read becoming the lowest of the
  // result. From the byte 0x06, read(1) gives 0 and then read(2) gives 3.
  std::optional<uint32_t> read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const size_t byte = pos_ >> 3;
      if (byte >= b_.size()) return std::nullopt;
      const uint32_t bit = (u8(b_, byte) >> (pos_ & 7)) & 1;
      v |= bit << i;
      ++pos_;
    }
    return v;
  }

 private:
  string_view b_;
  size_t pos_;
};

// Sizes are stored less one. With div8 a 5-bit 31 means (31 + 1) * 8 = 256; otherwise a 2-bit
// selector picks how many bits follow. The reader is left just after the value, where the next
// field begins.
std::optional<uint64_t> jxl_dimension(BitReader& r, bool div8) {
  if (div8) {
    auto v = r.read(5);
    if (!v) return std::nullopt;
    return (uint64_t{*v} + 1) * 8;
  }
  static const int kBits[4] = {9, 13, 18, 30};
  auto sel = r.read(2);
  if (!sel) return std::nullopt;
  auto v = r.read(kBits[*sel]);
  if (!v) return std::nullopt;
  return uint64_t{*v} + 1;
}

Size jxl_codestream(string_view b, size_t start) {
  if (!at(b, start, "\xFF\x0A"_b)) return std::nullopt;
  BitReader r(b, start + 2);
  auto div8 = r.read(1);
  if (!div8) return std::nullopt;
  auto h = jxl_dimension(r, *div8 != 0);
  if (!h) return std::nullopt;
  auto ratio = r.read(3);
  if (!ratio) return std::nullopt;
  static const uint64_t kRatio[8][2] = {{0, 0}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
  // A nonzero ratio replaces the stored width: height 1080 with ratio 5 gives 1080 * 16 / 9 =
  // 1920.
  if (*ratio != 0) return make(*h * kRatio[*ratio][0] / kRatio[*ratio][1], *h);
  auto w = jxl_dimension(r, *div8 != 0);
  if (!w) return std::nullopt;
  return make(*w, *h);
}

Size jxl(string_view b) {
  if (at(b, 0, "\xFF\x0A"_b)) return jxl_codestream(b, 0);
  Size found;
  each_box(b, [&](const Box& box) {
    // each_box cannot be stopped early, so later boxes are ignored once a size is found.
    if (found) return;
    if (box.type == "jxlc") found = jxl_codestream(box.body, 0);
    else if (box.type == "jxlp" && box.body.size() > 4) found = jxl_codestream(box.body, 4);
  });
  return found;
}

}  // namespace

std::optional<ImageSize> probe_image_size(std::string_view b) {
  if (at(b, 0, "\x89PNG\r\n\x1A\n"_b)) return png(b);
  if (at(b, 0, "\xFF\xD8"_b)) return jpeg(b);
  if (at(b, 0, "GIF87a") || at(b, 0, "GIF89a")) return gif(b);
  if (at(b, 0, "RIFF") && at(b, 8, "WEBP")) return webp(b);
  if (at(b, 0, "BM")) return bmp(b);
  if (at(b, 0, "\x49\x49\x2A\x00"_b) || at(b, 0, "\x4D\x4D\x00\x2A"_b)) return tiff(b);
  if (at(b, 0, "8BPS")) return psd(b);
  // Matches any ftyp file, videos included; one without an ispe property in the expected boxes
  // gives nullopt.
  if (at(b, 4, "ftyp")) return heif(b);
  if (at(b, 0, "\xFF\x0A"_b) || at(b, 0, "\x00\x00\x00\x0C\x4A\x58\x4C\x20\x0D\x0A\x87\x0A"_b))
    return jxl(b);
  return std::nullopt;
}

}  // namespace quip
