// The arithmetic of visual search: the query vector's normalisation, the dot products, the
// relative threshold and the order of the hits. Every sum runs in 32-bit floats in a fixed
// order, and this file is compiled with -ffp-contract=off, so scores are bit-for-bit those of
// a plain loop on any machine.
#include <algorithm>
#include <bit>
#include <cmath>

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
  std::sort(scores.begin(), scores.end(),
            [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  const float best = scores.back();
  const float median = scores[scores.size() / 2];
  return std::fmax(best + kBelowBest, median + kAboveMedian);  // fmax drops a single NaN
}

std::vector<Candidate> score_all(const std::vector<StoredVector>& stored, std::span<const float> query) {
  std::vector<Candidate> out;
  out.reserve(stored.size());
  for (const StoredVector& s : stored) {
    // A stored vector holding a NaN or an infinity scores NaN or an infinity against any
    // query: such rows are left out rather than ranked first or last.
    const float score = dot(s.vector, query);
    if (std::isfinite(score)) out.push_back({&s.sha256, score});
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
