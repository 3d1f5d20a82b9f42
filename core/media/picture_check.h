// Whether a picture holds together to the end of its data: PNG, JPEG, GIF and WebP are walked
// structure by structure as their bytes go by (fed in pieces of any size, so ingest checks a
// file in the same pass that hashes it), and one that no decoder could read (a valid header
// followed by garbage, a file cut short) is refused before it is stored. Nothing is decoded:
// the walk reads the lengths, markers and headers that every decoder reads first.
//   PNG   the chunk chain from IHDR to IEND, with the CRCs of the critical chunks in the first
//         mebibyte (decoders refuse a critical chunk whose CRC is wrong) and a palette for
//         palette pictures.
//   JPEG  the segments from SOI: a frame header and a scan header that make sense, then the
//         entropy-coded data to the EOI marker.
//   GIF   the blocks from the screen descriptor: at least one whole image; the trailer may be
//         missing or followed by anything once an image is whole, as decoders allow.
//   WebP  the RIFF chunks to the length the RIFF header states, with a VP8 or VP8L frame
//         header that makes sense (or an animation frame).
// Other kinds (videos, BMP, TIFF, HEIF...) are not checked and always pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quip {

class PictureCheck {
 public:
  // For the sniffed MIME type ("image/png", ...).
  explicit PictureCheck(std::string_view mime);

  // The next bytes of the picture, in order.
  void feed(std::string_view bytes);

  // After the last bytes: false when the picture cannot be read. Bytes after the end of the
  // picture's own structure are ignored, as decoders ignore them.
  bool readable() const;

 private:
  enum class Format { None, Png, Jpeg, Gif, Webp };
  enum class Mode { Collect, Skip, Scan, Done, Bad };

  void step();
  void step_png();
  void step_jpeg();
  void step_gif();
  void step_webp();
  void collect(size_t n, int state);
  void skip(uint64_t n, int state);
  void jpeg_marker(uint8_t marker);
  void scan_jpeg(std::string_view& data);

  Format format_ = Format::None;
  Mode mode_ = Mode::Done;
  int state_ = 0;
  std::string held_;       // the bytes being collected
  size_t want_ = 0;        // how many to collect
  uint64_t skip_left_ = 0;  // how many to skip
  uint64_t pos_ = 0;       // bytes consumed so far

  // PNG
  bool png_crc_ = false;  // the chunk being read has its CRC checked
  uint32_t crc_ = 0;
  uint32_t png_chunk_len_ = 0;
  std::string png_type_;
  uint8_t png_colour_ = 0;
  bool png_header_ = false;
  bool png_palette_ = false;
  bool png_data_ = false;

  // JPEG
  bool jpeg_frame_ = false;
  bool jpeg_scan_ = false;
  uint8_t jpeg_components_ = 0;
  uint8_t jpeg_segment_ = 0;
  bool jpeg_ff_ = false;  // the scan's last byte was 0xFF

  // GIF
  int gif_images_ = 0;
  bool gif_in_image_ = false;

  // WebP
  uint64_t riff_end_ = 0;
  bool webp_frame_ = false;
  uint64_t webp_rest_ = 0;  // what is left of the chunk after its collected header
};

// The whole check over bytes held in memory.
bool picture_readable(std::string_view mime, std::string_view bytes);

}  // namespace quip
