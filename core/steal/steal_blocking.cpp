// Warm-up and detection of the template stealer, each under the stealer's one lock.
#include "steal/steal_blocking.h"

#include "image/rgb.h"

namespace quip::steal {

quip::Status warm_stealer_blocking(Steal& steal, const std::filesystem::path& models_dir) {
  // The sessions live in `steal.loaded`, not in the lease, so they stay loaded when the lease is
  // dropped on return.
  QUIP_TRY(StealLease lease, prepare_stealer(steal, models_dir, /*need_lama=*/true));
  (void)lease;
  return quip::ok_status();
}

quip::Result<std::vector<text_detect::DetectedRegion>> detect_text_blocking(Steal& steal, std::string_view rgba,
                                                               uint32_t width, uint32_t height,
                                                               const std::filesystem::path& models_dir) {
  // Dividing the bytes and widening the product avoids a 32-bit wrap. A 2 x 2 frame needs 16
  // bytes: 15 / 4 = 3 is below 4, so it is refused.
  if (rgba.size() / 4 < uint64_t(width) * height) return quip::error("frame is smaller than its size says");
  const image::RgbImage picture = image::rgb_from_rgba(width, height, rgba);
  // Taken after the conversion, so the lock isn't held for it; the lease must outlive the detector
  // run below.
  QUIP_TRY(StealLease lease, prepare_stealer(steal, models_dir, /*need_lama=*/false));
  return text_detect::detect_text_regions(*lease->detector, picture, text_detect::stealer_max_side(width, height));
}

}  // namespace quip::steal
