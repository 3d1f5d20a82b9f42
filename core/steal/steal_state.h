// `Steal`: the template stealer's managed state, one per process, registered empty at start-up.
// Its one mutex guards an optional `StealModels` (the stealer's own detector session, its
// optional LaMa session and the clean cache of inpainted windows), created by the first
// successful `prepare_stealer` and kept until the process ends.
//
// All stealer work (warm-up, detection, clean) runs on the blocking pool while holding the lock
// that `prepare_stealer` hands back, so model runs and the clean cache need no other lock. The
// stealer never touches the database while holding it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "onnx/runtime.h"
#include "util/result.h"

namespace quip::steal {

// Model file names in the models folder.
inline constexpr const char* kDetectorFile = "text-detect-ppocrv4.onnx";
inline constexpr const char* kLamaFile = "lama-fp32.onnx";

// One inpainted window of the clean cache.
struct CleanCacheEntry {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  std::vector<uint8_t> mask;     // w * h bytes, 0 or 255
  std::vector<uint8_t> context;  // w * h * 3 bytes: the window before inpainting, masked pixels 0,0,0
  std::vector<uint8_t> result;   // w * h * 3 bytes: the model's output scaled to the window
};

// The clean cache's bound in bytes (masks, contexts and results): a long animation whose
// caption drifts gives a new rectangle every frame, and the cache must not keep them all.
inline constexpr size_t kCleanCacheBytes = size_t{256} << 20;

// The bytes one cache entry holds.
inline size_t cache_entry_bytes(const CleanCacheEntry& e) {
  return e.mask.size() + e.context.size() + e.result.size();
}

struct StealModels {
  std::optional<uint64_t> cache_sequence;         // the animation the cache belongs to
  // At most one entry per rectangle, least recently used first; their bytes never exceed
  // cache_limit_bytes (an entry larger than that is not kept).
  std::vector<CleanCacheEntry> cache_entries;
  size_t cache_bytes = 0;
  size_t cache_limit_bytes = kCleanCacheBytes;
  std::unique_ptr<onnx::ModelSession> detector;   // text-detect-ppocrv4.onnx, always loaded
  std::unique_ptr<onnx::ModelSession> lama;       // lama-fp32.onnx, null until warm-up or clean
};

struct Steal {
  std::mutex mu;                      // guards `loaded`
  std::optional<StealModels> loaded;  // empty until the first successful prepare_stealer
};

// The lock of `Steal` held by one caller, with the loaded models. Released when destroyed,
// whatever the outcome of the work done under it (an exception included).
class StealLease {
 public:
  StealLease(std::unique_lock<std::mutex> lock, StealModels& models)
      : lock_(std::move(lock)), models_(&models) {}
  StealModels& models() { return *models_; }
  StealModels* operator->() { return models_; }
  StealModels& operator*() { return *models_; }

 private:
  std::unique_lock<std::mutex> lock_;
  StealModels* models_;
};

// Checks the stealer's model files in `models_dir` ("The template stealer isn't downloaded
// yet."), starts the runtime (its failure text), then takes the lock and loads what is missing:
// the detector when nothing is loaded, LaMa when `need_lama` and it is absent. A failed load
// releases the lock and answers "Couldn't load {file}: {error}"; what was loaded before stays.
// Blocking: call it on the blocking pool only.
quip::Result<StealLease> prepare_stealer(Steal& steal, const std::filesystem::path& models_dir,
                                         bool need_lama);

}  // namespace quip::steal
