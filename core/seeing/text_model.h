// The text side of visual search: the CLIP tokenizer read from clip-tokenizer.json and the
// session of clip-text-b32-q8.onnx, loaded together on the first search and kept. A TextModel
// is only ever stored whole: a failed load leaves Seeing's field empty.
#pragma once

#include <memory>

#include "onnx/runtime.h"
#include "seeing/clip_tokenizer.h"

namespace quip::seeing {

struct TextModel {
  std::unique_ptr<onnx::ModelSession> session;
  ClipTokenizer tokenizer;
};

}  // namespace quip::seeing
