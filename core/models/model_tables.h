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
  std::string sha256;  // 64 lower-case hex digits, or empty while the digest is not known
  uint64_t size = 0;
};

using ModelTable = std::vector<ModelFile>;

// File names of the tables' entries.
inline constexpr const char* kRuntimeFile = onnx::kRuntimeLibraryFile;
inline constexpr const char* kTextDetectFile = "text-detect-ppocrv4.onnx";
inline constexpr const char* kClipVisionFile = "clip-vision-b32-q8.onnx";
inline constexpr const char* kClipTextFile = "clip-text-b32-q8.onnx";
inline constexpr const char* kClipTokenizerFile = "clip-tokenizer.json";
inline constexpr const char* kTextReadFile = "text-read-ppocrv4.onnx";
inline constexpr const char* kTextReadDictFile = "text-read-ppocrv4-keys.txt";
inline constexpr const char* kLamaFile = "lama-fp32.onnx";

// The sums of the tables' sizes.
inline constexpr uint64_t kSearchModelBytes = 202'387'988;
inline constexpr uint64_t kStealModelBytes = 243'738'605;

// The digest of an entry whose file has not been published for this system yet: a download
// that selects such an entry is refused before any byte is fetched.
inline constexpr const char* kDigestUnknown = "";
bool digest_known(const ModelFile& file);

// The tables. While tests run (QUIP_TEST=1), QUIPSTACK_TEST_MODEL_SHA256 may give digests as
// "name=hex,name=hex".
ModelTable search_model_files();
ModelTable steal_model_files();

uint64_t table_bytes(const ModelTable& table);

}  // namespace quip::models
