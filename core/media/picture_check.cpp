// The structure walks of picture_check.h: one small state machine for each format, driven by a
// shared loop that collects a header's bytes, skips a body's or scans JPEG's entropy-coded data
// as the pieces arrive.
#include "media/picture_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "media/bytes_view.h"

namespace quip {

namespace {

using bytes::u8;

// Critical PNG chunks are CRC-checked while they lie inside this first part of the file: enough
// for the header, the palette and the first rows, at a bounded cost for huge files.
constexpr uint64_t kPngCrcWindow = 1 << 20;

// Walks the structure of PNG, JPEG, GIF and WebP data arriving in pieces of any size and tells
// whether the picture is whole, without decoding pixels. The constructor picks the format and asks
// for its first header. From then on feed() gathers or passes over bytes and calls step(), whose
// function for the format judges them and sets the next state through collect() or skip(). A
// state_ number has meaning only together with format_, because the enums share values. readable()
// gives the verdict once the last piece is fed.
enum PngState { kPngSignature, kPngChunkHead, kPngHeader, kPngAfterData, kPngCrc };
enum JpegState { kJpegStart, kJpegFf, kJpegMarker, kJpegLength, kJpegFrame, kJpegScanHead, kJpegAfterSegment };
enum GifState {
  kGifSignature, kGifScreen, kGifBlock, kGifIntro, kGifLabel, kGifImage, kGifLocalTable, kGifCodeSize, kGifSubSize,
  kGifSubNext
};
enum WebpState { kWebpRiff, kWebpChunk, kWebpVp8, kWebpVp8l, kWebpNext };

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Which bit depths each PNG colour type allows.
bool png_depth_allowed(uint8_t colour, uint8_t depth) {
  switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// C4, C8 and CC lie inside the range but aren't frame headers: C4 and CC define Huffman tables and
// arithmetic conditioning, and C8 is reserved.
bool is_sof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}  // namespace

PictureCheck::PictureCheck(std::string_view mime) {
  if (mime == "image/png") {
    format_ = Format::Png;
    collect(8, kPngSignature);
  } else if (mime == "image/jpeg") {
    format_ = Format::Jpeg;
    collect(2, kJpegStart);
  } else if (mime == "image/gif") {
    format_ = Format::Gif;
    collect(6, kGifSignature);
  } else if (mime == "image/webp") {
    format_ = Format::Webp;
    collect(12, kWebpRiff);
  }
}

void PictureCheck::collect(size_t n, int state) {
  state_ = state;
  // The step functions look at held_ through a view, so this clear ends the use of that view. That
  // is why they return straight after calling collect().
  held_.clear();
  want_ = n;
  mode_ = Mode::Collect;
  if (n == 0) step();
}

void PictureCheck::skip(uint64_t n, int state) {
  state_ = state;
  skip_left_ = n;
  mode_ = Mode::Skip;
  // An empty body must step now, as there may be no further byte to trigger it: a WebP whose last
  // chunk ends exactly at the file's end reaches Done this way.
  if (n == 0) step();
}

void PictureCheck::feed(std::string_view data) {
  while (!data.empty()) {
    switch (mode_) {
      case Mode::Done:
      case Mode::Bad:
        // Both verdicts are final, so bytes after the end of a picture change nothing.
        return;
      case Mode::Collect: {
        // A header may be split between pieces: of the 8 signature bytes of a PNG, 3 may come now
        // and 5 with the next call, and only then does step() run.
        const size_t n = std::min(want_ - held_.size(), data.size());
        held_.append(data.data(), n);
        data.remove_prefix(n);
        // pos_ moves before step(), so a step sees the offset just past the bytes it was given.
        pos_ += n;
        if (held_.size() == want_) step();
        break;
      }
      case Mode::Skip: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(skip_left_, data.size()));
        if (png_crc_) crc_ = static_cast<uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(data.data()), n));
        data.remove_prefix(n);
        pos_ += n;
        skip_left_ -= n;
        if (skip_left_ == 0) step();
        break;
      }
      case Mode::Scan:
        scan_jpeg(data);
        break;
    }
  }
}

bool PictureCheck::readable() const {
  // A file cut short is still collecting, skipping or scanning here, and so is not readable. A
  // format that isn't walked counts as readable.
  if (format_ == Format::None || mode_ == Mode::Done) return true;
  // A GIF may end without its trailer once an image is whole.
  return format_ == Format::Gif && mode_ == Mode::Collect && state_ == kGifIntro && held_.empty() &&
         gif_images_ > 0;
}

void PictureCheck::step() {
  switch (format_) {
    case Format::Png: return step_png();
    case Format::Jpeg: return step_jpeg();
    case Format::Gif: return step_gif();
    case Format::Webp: return step_webp();
    case Format::None: mode_ = Mode::Done; return;
  }
}

// ------------------------------------------------------------------------------------- PNG

void PictureCheck::step_png() {
  const std::string_view h = held_;
  // In this and the other step functions, a break leads to Mode::Bad at the end, while an accepted
  // state returns. Dereferencing the readers' optionals relies on collect() having gathered the
  // full header.
  switch (static_cast<PngState>(state_)) {
    case kPngSignature:
      if (h != std::string_view("\x89PNG\r\n\x1a\n", 8)) break;
      return collect(8, kPngChunkHead);
    case kPngChunkHead: {
      png_chunk_len_ = *bytes::be32(h, 0);
      png_type_.assign(h.substr(4, 4));
      if (png_chunk_len_ > 0x7fffffffu || !std::all_of(png_type_.begin(), png_type_.end(), is_letter)) break;
      const bool critical = png_type_[0] >= 'A' && png_type_[0] <= 'Z';
      // pos_ is past the 8-byte chunk head, so the sum is the end of the chunk's CRC. For an IHDR
      // right after the signature that is 16 + 13 + 4 = 33. A chunk that crosses the window's end
      // isn't checked at all.
      png_crc_ = critical && pos_ + png_chunk_len_ + 4 <= kPngCrcWindow;
      // A chunk's CRC covers its type and body but not its length, so the sum starts with the
      // type.
      crc_ = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(png_type_.data()), 4));
      if (png_type_ == "IHDR") {
        if (png_header_ || png_chunk_len_ != 13) break;
        return collect(13, kPngHeader);
      }
      if (!png_header_) break;  // IHDR comes first
      if (png_type_ == "PLTE") png_palette_ = true;
      if (png_type_ == "IDAT") {
        // Colour type 3 stores palette indexes, so its palette must come before the pixel data.
        if (png_colour_ == 3 && !png_palette_) break;
        png_data_ = true;
      }
      if (png_type_ == "IEND" && !png_data_) break;
      return skip(png_chunk_len_, kPngAfterData);
    }
    case kPngHeader: {
      const uint32_t w = *bytes::be32(h, 0), hgt = *bytes::be32(h, 4);
      const uint8_t depth = u8(h, 8), colour = u8(h, 9);
      if (w == 0 || hgt == 0 || w > 0x7fffffffu || hgt > 0x7fffffffu || !png_depth_allowed(colour, depth) ||
          u8(h, 10) != 0 || u8(h, 11) != 0 || u8(h, 12) > 1) {
        break;
      }
      png_header_ = true;
      png_colour_ = colour;
      // The header's body was collected, not skipped, so feed() hasn't added it to the CRC.
      if (png_crc_) crc_ = static_cast<uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(h.data()), h.size()));
      return collect(4, kPngCrc);
    }
    case kPngAfterData:
      return collect(4, kPngCrc);
    case kPngCrc:
      if (png_crc_ && *bytes::be32(h, 0) != crc_) break;
      png_crc_ = false;
      if (png_type_ == "IEND") {
        mode_ = Mode::Done;
        return;
      }
      return collect(8, kPngChunkHead);
  }
  mode_ = Mode::Bad;
}

// ------------------------------------------------------------------------------------ JPEG

void PictureCheck::jpeg_marker(uint8_t m) {
  if (m == 0xFF) return collect(1, kJpegMarker);  // fill bytes before a marker
  if (m == 0xD9) {
    // The end marker counts only after a frame header and a scan header were both accepted.
    mode_ = jpeg_frame_ && jpeg_scan_ ? Mode::Done : Mode::Bad;
    return;
  }
  if (m == 0xD8 || m == 0x00) {
    mode_ = Mode::Bad;
    return;
  }
  if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) return collect(1, kJpegFf);  // markers without a length
  jpeg_segment_ = m;
  collect(2, kJpegLength);
}

void PictureCheck::step_jpeg() {
  const std::string_view h = held_;
  switch (static_cast<JpegState>(state_)) {
    case kJpegStart:
      if (h != std::string_view("\xFF\xD8", 2)) break;
      return collect(1, kJpegFf);
    case kJpegFf:
      if (u8(h, 0) != 0xFF) break;
      return collect(1, kJpegMarker);
    case kJpegMarker:
      return jpeg_marker(u8(h, 0));
    case kJpegLength: {
      const uint32_t len = *bytes::be16(h, 0);
      // The length includes its own two bytes, hence the len - 2 below; a smaller value would wrap
      // round.
      if (len < 2) break;
      if (is_sof(jpeg_segment_)) {
        if (jpeg_frame_) break;  // one frame per picture
        return collect(len - 2, kJpegFrame);
      }
      if (jpeg_segment_ == 0xDA) {
        if (!jpeg_frame_) break;
        return collect(len - 2, kJpegScanHead);
      }
      return skip(len - 2, kJpegAfterSegment);
    }
    case kJpegFrame: {
      if (h.size() < 6) break;
      const uint8_t precision = u8(h, 0), components = u8(h, 5);
      const uint32_t height = *bytes::be16(h, 1), width = *bytes::be16(h, 3);
      // Six fixed bytes are followed by three for each component: a three-component frame has 6 +
      // 9 = 15, from a length field of 17.
      if (precision < 2 || precision > 16 || height == 0 || width == 0 || components == 0 || components > 4 ||
          h.size() != 6 + 3u * components) {
        break;
      }
      for (uint8_t c = 0; c < components; ++c) {
        // One byte holds both factors: 0x21 is 2 across and 1 down.
        const uint8_t sampling = u8(h, 6 + 3 * c + 1);
        const uint8_t across = sampling >> 4, down = sampling & 0x0F;
        if (across < 1 || across > 4 || down < 1 || down > 4) {
          mode_ = Mode::Bad;
          return;
        }
      }
      jpeg_frame_ = true;
      jpeg_components_ = components;
      return collect(1, kJpegFf);
    }
    case kJpegScanHead: {
      if (h.empty()) break;
      const uint8_t count = u8(h, 0);
      // A count byte, two bytes for each component and three closing bytes: three components make
      // 1 + 6 + 3 = 10.
      if (count == 0 || count > jpeg_components_ || h.size() != 1 + 2u * count + 3) break;
      jpeg_scan_ = true;
      jpeg_ff_ = false;
      // Scan data has no length field, so its end has to be searched for.
      mode_ = Mode::Scan;
      return;
    }
    case kJpegAfterSegment:
      return collect(1, kJpegFf);
  }
  mode_ = Mode::Bad;
}

// Entropy-coded data runs to the next marker: 0xFF followed by anything but a stuffed 0x00, a
// restart marker or more fill bytes.
void PictureCheck::scan_jpeg(std::string_view& data) {
  while (!data.empty()) {
    // The flag outlives the call, so an FF that ends one piece is still paired with the first byte
    // of the next.
    if (jpeg_ff_) {
      const uint8_t b = u8(data, 0);
      data.remove_prefix(1);
      ++pos_;
      if (b == 0xFF) continue;
      jpeg_ff_ = false;
      if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) continue;
      // Going back through the marker step lets a picture have several scans, with tables between
      // them.
      return jpeg_marker(b);
    }
    const void* ff = std::memchr(data.data(), 0xFF, data.size());
    // The count takes in the FF itself, leaving the byte after it to be judged next.
    const size_t n = ff ? static_cast<size_t>(static_cast<const char*>(ff) - data.data()) + 1 : data.size();
    data.remove_prefix(n);
    pos_ += n;
    jpeg_ff_ = ff != nullptr;
  }
}

// ------------------------------------------------------------------------------------- GIF

void PictureCheck::step_gif() {
  const std::string_view h = held_;
  switch (static_cast<GifState>(state_)) {
    case kGifSignature:
      if (h != "GIF87a" && h != "GIF89a") break;
      return collect(7, kGifScreen);
    case kGifScreen: {
      const uint8_t flags = u8(h, 4);
      // The low three bits give the colour table's size: 0 means 2 colours and 3 << 1 = 6 bytes, 7
      // means 256 colours and 3 << 8 = 768 bytes.
      if (flags & 0x80) return skip(3u << ((flags & 7) + 1), kGifBlock);
      return collect(1, kGifIntro);
    }
    case kGifBlock:
      return collect(1, kGifIntro);
    case kGifIntro:
      switch (u8(h, 0)) {
        case 0x21: return collect(1, kGifLabel);
        case 0x2C: return collect(9, kGifImage);
        default:
          // The trailer, or anything else once an image is whole: decoders stop there.
          mode_ = gif_images_ > 0 ? Mode::Done : Mode::Bad;
          return;
      }
    case kGifLabel:
      // Extensions and images share the sub-block states; this flag keeps an extension's closing
      // zero from counting as an image.
      gif_in_image_ = false;
      return collect(1, kGifSubSize);
    case kGifImage: {
      const uint8_t flags = u8(h, 8);
      if (flags & 0x80) return skip(3u << ((flags & 7) + 1), kGifLocalTable);
      return collect(1, kGifCodeSize);
    }
    case kGifLocalTable:
      return collect(1, kGifCodeSize);
    case kGifCodeSize: {
      const uint8_t size = u8(h, 0);
      if (size < 1 || size > 12) break;
      gif_in_image_ = true;
      return collect(1, kGifSubSize);
    }
    case kGifSubSize: {
      const uint8_t size = u8(h, 0);
      if (size == 0) {
        // An image counts only at its zero-length terminator, so one cut off midway doesn't.
        if (gif_in_image_) ++gif_images_;
        gif_in_image_ = false;
        return collect(1, kGifIntro);
      }
      return skip(size, kGifSubNext);
    }
    case kGifSubNext:
      return collect(1, kGifSubSize);
  }
  mode_ = Mode::Bad;
}

// ------------------------------------------------------------------------------------ WebP

void PictureCheck::step_webp() {
  const std::string_view h = held_;
  switch (static_cast<WebpState>(state_)) {
    case kWebpRiff: {
      if (h.substr(0, 4) != "RIFF" || h.substr(8, 4) != "WEBP") break;
      const uint32_t size = *bytes::le32(h, 4);
      if (size < 4 + 8) break;
      // The RIFF size leaves out its first 8 bytes, so a size of 100 ends at offset 108.
      riff_end_ = 8 + uint64_t{size};
      return collect(8, kWebpChunk);
    }
    case kWebpChunk: {
      const std::string_view type = h.substr(0, 4);
      const uint64_t len = *bytes::le32(h, 4);
      // Chunks are padded to an even length. The pad byte may be missing at the RIFF's end: with
      // pos_ 20, len 5 and riff_end_ 25 the test passes as 26 > 26 is false, and the skips are
      // capped at riff_end_.
      const uint64_t padded = len + (len & 1);
      if (pos_ + padded > riff_end_ + (len & 1)) break;  // a chunk past the RIFF's own length
      if (type == "VP8 ") {
        if (len < 10) break;
        webp_rest_ = padded - 10;
        return collect(10, kWebpVp8);
      }
      if (type == "VP8L") {
        if (len < 5) break;
        webp_rest_ = padded - 5;
        return collect(5, kWebpVp8l);
      }
      if (type == "ANMF") {
        // An animation frame needs its 16-byte header and at least one inner chunk head; what it
        // holds is skipped, not walked.
        if (len < 16 + 8) break;
        webp_frame_ = true;
      }
      return skip(std::min(padded, riff_end_ - pos_), kWebpNext);
    }
    case kWebpVp8: {
      // A key frame's tag, start code and a size.
      if ((u8(h, 0) & 1) != 0 || h.substr(3, 3) != std::string_view("\x9d\x01\x2a", 3)) break;
      // Width and height are the low 14 bits; the top two bits are a scaling hint and are masked
      // off.
      if ((*bytes::le16(h, 6) & 0x3fff) == 0 || (*bytes::le16(h, 8) & 0x3fff) == 0) break;
      webp_frame_ = true;
      return skip(std::min(webp_rest_, riff_end_ - pos_), kWebpNext);
    }
    case kWebpVp8l:
      // After the signature byte come two 14-bit sizes and an alpha bit, 29 bits in all, so the
      // last byte's top three bits are the version, which must be 0.
      if (u8(h, 0) != 0x2f || (u8(h, 4) >> 5) != 0) break;
      webp_frame_ = true;
      return skip(std::min(webp_rest_, riff_end_ - pos_), kWebpNext);
    // The chunk test and the capped skips keep pos_ at or below riff_end_, so the subtraction
    // can't wrap.
    case kWebpNext:
      // The RIFF's length reached (or too little of it left for another chunk).
      if (riff_end_ - pos_ < 8) {
        mode_ = webp_frame_ ? Mode::Done : Mode::Bad;
        return;
      }
      return collect(8, kWebpChunk);
  }
  mode_ = Mode::Bad;
}

// Runs the same walk over data already whole in memory, so it agrees with a check fed in pieces.
bool picture_readable(std::string_view mime, std::string_view bytes) {
  PictureCheck check(mime);
  check.feed(bytes);
  return check.readable();
}

}  // namespace quip
