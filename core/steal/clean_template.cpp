// clean_template_blocking: RGBA to RGB, the stealer's models through prepare_stealer, the word
// removal under the stealer's lock, and the write-back of the colour bytes into the frame.
#include "steal/clean_template.h"

#include <charconv>

#include "steal/inpaint.h"
#include "image/rgb.h"

namespace quip::steal {

quip::Result<std::string> clean_template_blocking(Steal& steal, const CleanFrame& frame,
                                                  std::span<const Region> regions,
                                                  std::optional<uint64_t> sequence,
                                                  const std::filesystem::path& models_dir) {
  const uint64_t pixels = uint64_t(frame.width) * frame.height;
  // Beyond what a raw frame can carry; never build a picture that size.
  if (pixels >= (uint64_t{1} << 32)) return quip::error("The picture is too large to clean.");
  if (frame.rgba.size() < pixels * 4) return quip::error("frame is smaller than its size says");
  std::optional<std::span<const uint8_t>> plane;
  if (frame.plane) {
    if (frame.plane->size() < pixels) return quip::error("frame is smaller than its size says");
    plane = std::span(reinterpret_cast<const uint8_t*>(frame.plane->data()), size_t(pixels));
  }

  image::RgbImage picture = image::rgb_from_rgba(frame.width, frame.height, frame.rgba);
  quip::Status cleaned = quip::ok_status();
  {
    QUIP_TRY(StealLease lease, prepare_stealer(steal, models_dir, /*need_lama=*/true));
    cleaned = inpaint_regions(lease.models(), picture, regions, plane, sequence);
  }  // the lock goes here, whatever the outcome
  if (!cleaned.ok()) return quip::error(cleaned.error());

  std::string out(frame.rgba.substr(0, size_t(pixels) * 4));
  for (size_t i = 0; i < size_t(pixels); ++i) {
    out[i * 4 + 0] = char(picture.pixels[i * 3 + 0]);
    out[i * 4 + 1] = char(picture.pixels[i * 3 + 1]);
    out[i * 4 + 2] = char(picture.pixels[i * 3 + 2]);
  }
  return out;
}

std::optional<uint64_t> parse_sequence_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // above 2^64 - 1
  return value;
}

}  // namespace quip::steal
