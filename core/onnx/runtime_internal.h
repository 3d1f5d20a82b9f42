// The started runtime as the session code sees it: the bound function table, the process-wide
// environment and the CPU memory description of input tensors. Lives until the process ends.
#pragma once

#include <optional>
#include <string>

#include "onnx/ort_api_internal.h"

namespace quip::onnx {

struct StartedRuntime {
  ort::Api api{};
  ort::Env* env = nullptr;
  ort::MemoryInfo* cpu = nullptr;
};

// The runtime after a successful ensure_onnx_runtime, else nullptr.
const StartedRuntime* started_runtime();

// The runtime's text of a failed call (and releases the status); nothing for success.
std::optional<std::string> status_text(const ort::Api& api, ort::Status* status);

}  // namespace quip::onnx
