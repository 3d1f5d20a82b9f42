// Test-only helpers of the visual search tests: a small CLIP-form tokenizer definition, a
// stand-in text encoder that records its runs, a models folder whose search files are present
// at their table sizes, and rows of the seen table.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

#include "onnx/runtime.h"
#include "seeing/text_model.h"
#include "store/db.h"

namespace quip::seeing::test {

inline constexpr uint32_t kStart = 1000;  // <|startoftext|>
inline constexpr uint32_t kEnd = 1001;    // <|endoftext|>

// The byte-level alphabet's character for a byte, as UTF-8.
std::string byte_char(unsigned b);
inline uint32_t ch(char c) { return static_cast<unsigned char>(c); }         // inside a word
inline uint32_t eow(char c) { return 256 + static_cast<unsigned char>(c); }  // ending a word

// A definition of the CLIP form: every alphabet character (id = byte) and the same with
// "</w>" (id = 256 + byte), "ca" 600, "at</w>" 601, "cat</w>" 602, start 1000 and end 1001;
// merges "c a", "a t</w>", "ca t</w>" in that rank order.
nlohmann::json clip_like_definition();

// A text encoder that answers `vector` (or fails with `fail`) and records the ids of each run.
class FakeEncoder : public onnx::ModelSession {
 public:
  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  quip::Result<std::vector<onnx::FloatTensor>> run(std::span<const onnx::InputTensor> inputs) override;

  int runs() const { return runs_; }
  std::vector<int64_t> last_ids() const;

  std::vector<float> vector = {1, 0, 0};
  std::optional<std::string> fail;

 private:
  std::vector<std::string> inputs_{"input_ids"}, outputs_{"text_embeds"};
  std::atomic<int> runs_{0};
  mutable std::mutex mu_;
  std::vector<int64_t> last_ids_;
};

// A TextModel of the fake encoder and the CLIP-form tokenizer; `encoder` keeps pointing at
// the session while the model lives.
std::unique_ptr<TextModel> fake_text_model(FakeEncoder*& encoder);

// Makes every file of the search table that is missing from `dir` present at its size (sparse,
// no content); creates the folder.
void fill_search_models(const std::filesystem::path& dir);

// Pads a written ONNX model to exactly `size` bytes with an unknown length-delimited field,
// which model readers skip.
void pad_onnx_model(const std::filesystem::path& file, uint64_t size);

// Little-endian floats, as the index round stores embeddings.
std::string embedding_blob(const std::vector<float>& v);
// One seen row (taking the lock).
void add_seen(Db& db, const std::string& sha256, const std::vector<float>& v, int64_t version = 1);

}  // namespace quip::seeing::test
