// `Seeing`: the shared state of visual search and of the seeing thread, one per process,
// created empty at start-up and shared by reference count between the command layer and the
// thread. Each field is optional and behind a plain mutex of its own.
//
// Lock order: last_query, then text_model (visual search); stored_vectors alone, and the
// database lock while holding it only to fill it; picture_models alone. The seeing thread never
// holds one of these together with the database lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "onnx/runtime.h"
#include "seeing/stored_list.h"
#include "seeing/text_model.h"

namespace quip::seeing {

// Shared read-only: a search keeps its own reference after letting go of the lock.
using StoredVectors = std::shared_ptr<const StoredList>;

// The sessions and the character list of the index round, loaded together.
struct PictureModels {
  std::unique_ptr<onnx::ModelSession> vision;    // clip-vision-b32-q8.onnx
  std::unique_ptr<onnx::ModelSession> detector;  // text-detect-ppocrv4.onnx
  std::unique_ptr<onnx::ModelSession> reader;    // text-read-en-ppocrv3.onnx
  std::vector<std::string> characters;           // text-read-en-dict.txt
};

// The last encoded query: trimmed, lower-cased text and its normalised vector.
struct LastQuery {
  std::string text;
  std::vector<float> vector;
};

struct Seeing {
  std::mutex stored_vectors_mu;
  StoredVectors stored_vectors;  // null: empty

  std::mutex text_model_mu;
  std::unique_ptr<TextModel> text_model;

  std::mutex picture_models_mu;
  std::unique_ptr<PictureModels> picture_models;

  std::mutex last_query_mu;
  std::optional<LastQuery> last_query;
};

}  // namespace quip::seeing
