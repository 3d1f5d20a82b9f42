// The steps of visual search, apart so that tests can reach them. Not for other callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "seeing/seeing_state.h"
#include "seeing/visual_search.h"
#include "store/db.h"
#include "util/result.h"

namespace quip::seeing::search {

inline constexpr int64_t kIndexVersion = 1;      // the version the index round writes
inline constexpr size_t kMinQueryChars = 3;      // letters or digits
inline constexpr size_t kTokenLimit = 77;        // ids that reach the encoder
inline constexpr const char* kEndOfTextToken = "<|endoftext|>";
inline constexpr size_t kHitLimit = 60;          // digests that go on to their memes
inline constexpr float kNormFloor = 1e-6f;       // smallest divisor of the query's length
inline constexpr float kBelowBest = -0.05f;      // first threshold: best score plus this
inline constexpr float kAboveMedian = 0.045f;    // second threshold: median score plus this
inline constexpr const char* kTextModelFile = "clip-text-b32-q8.onnx";
inline constexpr const char* kTokenizerFile = "clip-tokenizer.json";

// ---- The query (visual_query.cpp) ----

// White space trimmed from both ends, then lower-cased by the full Unicode rules.
std::string normalize_query(std::string_view query);
// Letters and digits by Unicode (alphabetic, or numeric of any kind).
size_t count_letters_and_digits(std::string_view text);
// The tokenizer's ids, the first kTokenLimit of them, widened for the encoder's input; when ids
// were cut, the last kept one is the end-of-text id (when the tokenizer has one).
std::vector<int64_t> encoder_ids(const std::vector<uint32_t>& ids, std::optional<uint32_t> end_of_text);
// Loads the text encoder and the tokenizer (runtime start first); nothing is kept on failure.
quip::Result<std::unique_ptr<TextModel>> load_text_model(const std::filesystem::path& models_dir);
// The query's unit vector: from last_query when its text is the same, else encoded (loading
// the text model when it is not yet loaded) and stored in last_query.
quip::Result<std::vector<float>> query_vector(const std::filesystem::path& models_dir, Seeing& seeing,
                                              const std::string& text);

// ---- Scores (visual_scores.cpp, compiled without fused multiply-add) ----

// Divides by the vector's length (sum of squares from -0.0 in 32-bit floats), at least 1e-6.
void normalize_vector(std::vector<float>& v);
// The dot product over the shorter length, summed in order from -0.0.
float dot(std::span<const float> a, std::span<const float> b);
// max(best - 0.05, median + 0.045) over the scores (NaN-aware); the scores in any order.
float score_threshold(std::vector<float> scores);
// Sort key of a float in the IEEE 754 total order.
uint32_t total_order_key(float f);

struct Candidate {
  const std::string* sha256;  // borrowed from the stored list
  float score;
};

// Which build of the scan runs: the widest the processor has, or the one every processor of the
// architecture has (for tests: both must give the same bits).
enum class ScanWidth { Widest, Baseline };
// Each row's dot product with the query, bit for bit what dot() gives for that row, in row
// order; rows whose score is not finite are left out.
std::vector<Candidate> score_all(const StoredList& stored, std::span<const float> query,
                                 ScanWidth width = ScanWidth::Widest);
// The candidates at or above the threshold, best first (equal scores in list order), at most
// kHitLimit of them.
std::vector<Candidate> select_candidates(std::vector<Candidate> all);

// ---- The database (visual_rows.cpp) ----

// A blob of little-endian 32-bit floats; trailing bytes short of a float are ignored.
std::vector<float> decode_embedding(std::string_view blob);
// Every stored embedding of the current version, in row order. The caller holds the lock.
quip::Result<StoredList> read_stored_vectors(Db& db);
// Seeing's stored list, read and stored first when the field is empty.
quip::Result<StoredVectors> take_stored_vectors(Db& db, Seeing& seeing);
// The memes of each candidate's digest, in candidate order (takes the lock once).
quip::Result<std::vector<VisualHit>> map_to_memes(Db& db, const std::vector<Candidate>& candidates);

// ---- Readiness (search_readiness.cpp) ----

// Whether every search model file is present at its size (asked afresh every time).
bool search_models_ready(const std::filesystem::path& models_dir);

}  // namespace quip::seeing::search
