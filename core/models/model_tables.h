// The on-device model files: what visual search with text reading needs and what the template
// stealer needs, each entry with its file name in the models folder (also the last segment of
// its download path), its SHA-256 digest and its exact size. Entries are used in table order.
// The first two entries of both tables are the same file, so one copy serves both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "onnx/runtime.h"

namespace quip::models {

struct ModelFile {
  std::string name;
  std::string sha256;  // 64 lower-case hex digits
  uint64_t size = 0;
};

using ModelTable = std::vector<ModelFile>;

// File names of the tables' entries.
inline constexpr const char* kRuntimeFile = onnx::kRuntimeLibraryFile;
inline constexpr const char* kTextDetectFile = "text-detect-ppocrv4.onnx";
inline constexpr const char* kClipVisionFile = "clip-vision-b32-q8.onnx";
inline constexpr const char* kClipTextFile = "clip-text-b32-q8.onnx";
inline constexpr const char* kClipTokenizerFile = "clip-tokenizer.json";
inline constexpr const char* kTextReadFile = "text-read-en-ppocrv3.onnx";
inline constexpr const char* kTextReadDictFile = "text-read-en-dict.txt";
inline constexpr const char* kLamaFile = "lama-fp32.onnx";

// The sums of the tables' sizes.
inline constexpr uint64_t kSearchModelBytes = 200'506'624;
inline constexpr uint64_t kStealModelBytes = 243'738'605;

// The tables. A digest not yet published for this build is 64 zeros (such a download is always
// refused as not matching); while tests run (QUIP_TEST=1), QUIPSTACK_TEST_MODEL_SHA256 may give
// digests as "name=hex,name=hex".
ModelTable search_model_files();
ModelTable steal_model_files();

uint64_t table_bytes(const ModelTable& table);

}  // namespace quip::models
