// The text side of visual search: the CLIP tokenizer read from clip-tokenizer.json and the
// session of clip-text-b32-q8.onnx, loaded together on the first search and kept.
#pragma once

#include <memory>

#include "onnx/runtime.h"

namespace quip::seeing {

struct TextModel {
  std::unique_ptr<onnx::ModelSession> session;
};

}  // namespace quip::seeing
