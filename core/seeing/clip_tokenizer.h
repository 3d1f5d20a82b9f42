// The subword tokenizer of the CLIP text encoder, read from a JSON tokenizer definition
// ("clip-tokenizer.json"): added tokens, normaliser, pre-tokenizer, a byte-level BPE model,
// post-processor, truncation and padding, each applied as the definition states it.
//
// Written by hand because no packaged library reads this format. It supports the pieces that
// byte-level BPE definitions use (see clip_tokenizer.cpp for the list); a definition that names
// anything else is refused when it is read, never half-applied when a text is encoded.
//
// Reading builds the vocabulary and merge tables once (about 50,000 entries for CLIP); encoding
// one short query is then a few microseconds. An encoder is immutable after reading and may be
// used from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quip::seeing {

class ClipTokenizer {
 public:
  // Parses a definition held in memory. Errors name the fault ("the definition's model has
  // no vocabulary", "unsupported normalizer type \"Nmt\"", or the JSON reader's own text).
  static quip::Result<ClipTokenizer> from_json(std::string_view definition);
  // Reads the whole file and parses it; a file that cannot be read gives the system's text.
  static quip::Result<ClipTokenizer> from_file(const std::filesystem::path& file);

  ClipTokenizer(ClipTokenizer&&) noexcept;
  ClipTokenizer& operator=(ClipTokenizer&&) noexcept;
  ~ClipTokenizer();

  // Encodes one text: added tokens, normaliser, pre-tokenizer and model, then (with
  // `add_special_tokens`) the post-processor's special tokens, then the definition's
  // truncation (leaving room for the special tokens) and padding.
  quip::Result<std::vector<uint32_t>> encode(std::string_view text,
                                             bool add_special_tokens = true) const;

  // The id of a token of the vocabulary or of the added tokens.
  std::optional<uint32_t> token_id(std::string_view token) const;

  struct Impl;

 private:
  explicit ClipTokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quip::seeing
