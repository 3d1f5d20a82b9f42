// The arithmetic of visual search: the query vector's normalisation, the dot products, the
// relative threshold and the order of the hits. Every sum runs in 32-bit floats in a fixed
// order, and this file is compiled with -ffp-contract=off, so scores are bit-for-bit those of
// a plain loop on any machine.
//
// The scan over the stored list is vectorised across rows, never within one: a block's lanes
// are its rows (stored_list.h), and each lane adds its own products one place after another
// from -0.0, exactly as dot() does for one row. Summing within a row in several partial sums
// would be faster still on a cached list but would change the scores' last bits.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "seeing/visual_search_internal.h"

namespace quip::seeing::search {

void normalize_vector(std::vector<float>& v) {
  float sum = -0.0f;
  for (float x : v) sum += x * x;
  const float root = std::sqrt(sum);
  const float divisor = root > kNormFloor ? root : kNormFloor;  // a NaN root gives the floor
  for (float& x : v) x /= divisor;
}

float dot(std::span<const float> a, std::span<const float> b) {
  const size_t n = std::min(a.size(), b.size());
  float sum = -0.0f;
  for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

uint32_t total_order_key(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

float score_threshold(std::vector<float> scores) {
  // A score that is not finite would be the best or the worst of all and move both margins.
  std::erase_if(scores, [](float s) { return !std::isfinite(s); });
  if (scores.empty()) return std::nanf("");
  // Only the largest and the middle value are needed: selecting them costs a pass or two where
  // sorting a large library's scores cost more than scoring them. The key is one-to-one, so the
  // values picked are the very ones a full sort would put there.
  const auto by_key = [](float a, float b) { return total_order_key(a) < total_order_key(b); };
  const auto middle = scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2);
  std::nth_element(scores.begin(), middle, scores.end(), by_key);
  const float median = *middle;
  const float best = *std::max_element(middle, scores.end(), by_key);
  return std::fmax(best + kBelowBest, median + kAboveMedian);  // fmax drops a single NaN
}

namespace {

constexpr size_t kLanes = StoredList::kBlockRows;
// One float per row of a block. The compiler splits it into whatever vector registers the
// target has (four of SSE2, one of AVX-512), which also gives the adds independent chains.
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

// Every lane's dot product over its first `places` places.
void score_same_length(const float* floats, size_t places, const float* query, float* out) {
  Lanes sum;
  for (size_t i = 0; i < kLanes; ++i) sum[i] = -0.0f;
  for (size_t k = 0; k < places; ++k) {
    Lanes row;
    std::memcpy(&row, floats + k * kLanes, sizeof row);
    sum = sum + row * query[k];
  }
  std::memcpy(out, &sum, sizeof sum);
}

// A block whose rows differ in length (only ever a damaged or foreign index): lane by lane.
void score_lane_by_lane(const StoredList::Block& block, std::span<const float> query, float* out) {
  for (size_t lane = 0; lane < block.rows; ++lane) {
    const size_t places = std::min<size_t>(block.lengths[lane], query.size());
    float sum = -0.0f;
    for (size_t k = 0; k < places; ++k) sum += block.floats[k * kLanes + lane] * query[k];
    out[lane] = sum;
  }
}

}  // namespace

std::vector<Candidate> score_all(const StoredList& stored, std::span<const float> query) {
  std::vector<Candidate> out;
  out.reserve(stored.size());
  size_t row = 0;
  float scores[kLanes];
  for (const StoredList::Block& block : stored.blocks()) {
    if (block.same_length)
      score_same_length(block.floats.data(), std::min(block.width, query.size()), query.data(), scores);
    else
      score_lane_by_lane(block, query, scores);
    for (size_t lane = 0; lane < block.rows; ++lane, ++row) {
      // A stored vector holding a NaN or an infinity scores NaN or an infinity against any
      // query: such rows are left out rather than ranked first or last.
      if (std::isfinite(scores[lane])) out.push_back({&stored.sha256(row), scores[lane]});
    }
  }
  return out;
}

std::vector<Candidate> select_candidates(std::vector<Candidate> all) {
  std::vector<float> scores;
  scores.reserve(all.size());
  for (const Candidate& c : all) scores.push_back(c.score);
  const float threshold = score_threshold(std::move(scores));
  std::vector<Candidate> kept;
  for (const Candidate& c : all)
    if (std::isfinite(c.score) && c.score >= threshold) kept.push_back(c);  // false for a NaN threshold
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    return total_order_key(a.score) > total_order_key(b.score);
  });
  if (kept.size() > kHitLimit) kept.resize(kHitLimit);
  return kept;
}

}  // namespace quip::seeing::search
