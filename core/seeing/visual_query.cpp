// The query side of visual search: normalising the typed text, the text encoder's load, and
// the query vector with its reuse through Seeing's last_query.
#include <algorithm>
#include <mutex>
#include <optional>

#include "seeing/visual_search_internal.h"
#include "util/text.h"

namespace quip::seeing::search {

std::string normalize_query(std::string_view query) { return quip::to_lower(quip::trim(query)); }

size_t count_letters_and_digits(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size();)
    if (quip::is_alphanumeric(quip::next_code_point(text, pos))) ++n;
  return n;
}

std::vector<int64_t> encoder_ids(const std::vector<uint32_t>& ids, std::optional<uint32_t> end_of_text) {
  const size_t n = std::min(ids.size(), kTokenLimit);
  std::vector<int64_t> out(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
  // The encoder reads the query's meaning at the end-of-text position: a long query cut at the
  // limit keeps that token last, whatever the definition's own truncation did.
  if (ids.size() > kTokenLimit && end_of_text) out.back() = *end_of_text;
  return out;
}

quip::Result<std::unique_ptr<TextModel>> load_text_model(const std::filesystem::path& models_dir) {
  QUIP_CHECK(onnx::ensure_onnx_runtime(models_dir));
  QUIP_TRY(auto session, onnx::load_model_session(models_dir / kTextModelFile));
  auto tokenizer = ClipTokenizer::from_file(models_dir / kTokenizerFile);
  if (!tokenizer.ok()) return quip::error("Couldn't read the search tokenizer: " + tokenizer.error());
  return std::make_unique<TextModel>(TextModel{std::move(session), std::move(tokenizer).value()});
}

namespace {

// Runs the tokenizer and the encoder on the query text (the caller holds text_model's lock).
quip::Result<std::vector<float>> encode_query(TextModel& model, const std::string& text) {
  QUIP_TRY(std::vector<uint32_t> tokens, model.tokenizer.encode(text));
  const std::vector<int64_t> ids = encoder_ids(tokens, model.tokenizer.token_id(kEndOfTextToken));
  if (ids.empty()) return quip::error("The search query gave the text encoder no tokens.");
  const onnx::InputTensor input{"input_ids", {1, static_cast<int64_t>(ids.size())},
                                std::span<const int64_t>(ids)};
  QUIP_TRY(std::vector<onnx::FloatTensor> outputs, model.session->run(std::span(&input, 1)));
  if (outputs.empty()) return quip::error("The text encoder gave no output.");
  std::vector<float> v = std::move(outputs.front().data);
  normalize_vector(v);
  return v;
}

}  // namespace

quip::Result<std::vector<float>> query_vector(const std::filesystem::path& models_dir, Seeing& seeing,
                                              const std::string& text) {
  std::lock_guard last(seeing.last_query_mu);
  if (seeing.last_query && seeing.last_query->text == text) return seeing.last_query->vector;

  std::lock_guard model(seeing.text_model_mu);
  if (!seeing.text_model) {
    QUIP_TRY(seeing.text_model, load_text_model(models_dir));
  }
  QUIP_TRY(std::vector<float> v, encode_query(*seeing.text_model, text));
  seeing.last_query = LastQuery{text, v};
  return v;
}

}  // namespace quip::seeing::search
