// prepare_stealer: the lazy loading that every stealer command goes through. The readiness test
// and the runtime start happen before the lock is taken, so a caller that is refused never
// waits for a running inference.
#include "steal/steal_state.h"

#include "steal/stealer_files.h"

namespace quip::steal {

quip::Result<StealLease> prepare_stealer(Steal& steal, const std::filesystem::path& models_dir,
                                         bool need_lama) {
  if (!stealer_files_ready(models_dir)) return quip::error("The template stealer isn't downloaded yet.");
  QUIP_CHECK(onnx::ensure_onnx_runtime(models_dir));

  std::unique_lock lock(steal.mu);
  if (!steal.loaded) {
    auto detector = onnx::load_model_session(models_dir / kDetectorFile);
    if (!detector.ok()) return quip::error(detector.error());  // the lock goes with `lock`
    StealModels models;
    models.detector = std::move(detector).value();
    steal.loaded.emplace(std::move(models));
  }
  if (need_lama && !steal.loaded->lama) {
    auto lama = onnx::load_model_session(models_dir / kLamaFile);
    if (!lama.ok()) return quip::error(lama.error());
    steal.loaded->lama = std::move(lama).value();
  }
  return StealLease(std::move(lock), *steal.loaded);
}

}  // namespace quip::steal
