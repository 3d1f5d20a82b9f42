// ONNX Runtime, loaded at run time from the models folder (never linked): the one-time start of
// the runtime, the opening of one inference session on a model file, and runs with named input
// tensors whose outputs are read by position as 32-bit float tensors.
//
// A session is used by one caller at a time; callers keep it behind their own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "util/result.h"

namespace quip::onnx {

// The runtime library's file name in the models folder.
inline constexpr const char* kRuntimeLibraryFile = "libonnxruntime.so.1.22.0";

// The runtime library that the model download fetches: onnxruntime-node 1.22.0's
// libonnxruntime.so.1, by its SHA-256 and size.
inline constexpr const char* kRuntimeLibrarySha256 = "08cf3bf4218f0e816c2a534e960d85221274cb319569bdf1136b29da7065b015";
inline constexpr uint64_t kRuntimeLibrarySize = 30'948'272;

// The answer when the library's content is not the one above.
inline constexpr const char* kRuntimeDamaged = "The on-device models are damaged. Download them again.";

// Starts the runtime from models_dir/kRuntimeLibraryFile the first time any caller asks
// (environment "quipstack"). Native code is checked before it runs: the file's SHA-256 must
// be kRuntimeLibrarySha256 (the test override of util/pinned_digest.h aside), else the answer
// is kRuntimeDamaged, the damaged file is deleted so that the download fetches it again, and
// it is never handed to dlopen. The library that is loaded is the very file that was hashed.
// A damaged library is checked again only once the file's size or modification time differ
// from those it was checked at; every other outcome is kept for the process ("Couldn't start
// the on-device models: {error}"). Only the first caller's folder is ever used. Thread-safe:
// concurrent first callers wait for one start.
quip::Status ensure_onnx_runtime(const std::filesystem::path& models_dir);

// One input of a run: its name, shape and data (float or int64), borrowed for the call.
struct InputTensor {
  std::string name;
  std::vector<int64_t> shape;
  std::variant<std::span<const float>, std::span<const int64_t>> data;
};

// One output, read as 32-bit floats.
struct FloatTensor {
  std::vector<int64_t> shape;
  std::vector<float> data;
};

class ModelSession {
 public:
  virtual ~ModelSession() = default;
  virtual const std::vector<std::string>& input_names() const = 0;
  virtual const std::vector<std::string>& output_names() const = 0;
  // Runs the model on the inputs; answers every output in the model's order, as floats (an
  // output of another element type is an error). Errors carry the runtime's own text.
  virtual quip::Result<std::vector<FloatTensor>> run(std::span<const InputTensor> inputs) = 0;
};

// Opens a session on the model file with the runtime's default options. Needs a started
// runtime. Failure: "Couldn't load {file name}: {error}".
quip::Result<std::unique_ptr<ModelSession>> load_model_session(const std::filesystem::path& path);

}  // namespace quip::onnx
