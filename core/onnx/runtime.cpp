// Placeholder bodies until the runtime binding lands: every start fails with a clear message.
#include "onnx/runtime.h"

namespace quip::onnx {

quip::Status ensure_onnx_runtime(const std::filesystem::path&) {
  return quip::error("Couldn't start the on-device models: not built yet");
}

quip::Result<std::unique_ptr<ModelSession>> load_model_session(const std::filesystem::path& path) {
  return quip::error("Couldn't load " + path.filename().string() + ": the runtime is not started");
}

}  // namespace quip::onnx
