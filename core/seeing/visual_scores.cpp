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
#include <array>
#include <bit>
#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Every lane's dot product over its first `places` places, for four blocks side by side
// (fewer blocks repeat the first; their sums are left unread). Each lane starts from -0.0 and
// adds its own products in place order, as dot() does. Reading four blocks at once keeps more
// loads in flight than one stream does, and gives the adds independent chains, so the scan
// waits on memory rather than on one add's latency after another's.
constexpr size_t kGroup = 4;
using Group = std::array<const float*, kGroup>;
using GroupScores = float[kGroup][kLanes];
using ScoreGroup = void (*)(const Group& blocks, size_t places, const float* query, GroupScores& out);

#if defined(__x86_64__) || defined(__i386__)

// SSE2, which every x86-64 processor has: four registers of four lanes a block, two blocks at
// a time (eight sums fill half the registers).
void score_pair_sse2(const float* a, const float* b, size_t places, const float* query, float* out_a,
                     float* out_b) {
  const __m128 zero = _mm_set1_ps(-0.0f);
  __m128 a0 = zero, a1 = zero, a2 = zero, a3 = zero, b0 = zero, b1 = zero, b2 = zero, b3 = zero;
  for (size_t k = 0; k < places; ++k) {
    const __m128 q = _mm_set1_ps(query[k]);
    const float* pa = a + k * kLanes;
    const float* pb = b + k * kLanes;
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(pa), q));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(pa + 4), q));
    a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(pa + 8), q));
    a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(pa + 12), q));
    b0 = _mm_add_ps(b0, _mm_mul_ps(_mm_loadu_ps(pb), q));
    b1 = _mm_add_ps(b1, _mm_mul_ps(_mm_loadu_ps(pb + 4), q));
    b2 = _mm_add_ps(b2, _mm_mul_ps(_mm_loadu_ps(pb + 8), q));
    b3 = _mm_add_ps(b3, _mm_mul_ps(_mm_loadu_ps(pb + 12), q));
  }
  _mm_storeu_ps(out_a, a0);
  _mm_storeu_ps(out_a + 4, a1);
  _mm_storeu_ps(out_a + 8, a2);
  _mm_storeu_ps(out_a + 12, a3);
  _mm_storeu_ps(out_b, b0);
  _mm_storeu_ps(out_b + 4, b1);
  _mm_storeu_ps(out_b + 8, b2);
  _mm_storeu_ps(out_b + 12, b3);
}

void score_group_sse2(const Group& blocks, size_t places, const float* query, GroupScores& out) {
  score_pair_sse2(blocks[0], blocks[1], places, query, out[0], out[1]);
  score_pair_sse2(blocks[2], blocks[3], places, query, out[2], out[3]);
}

// AVX2: two registers of eight lanes a block, the four blocks at once. The 32-byte loads are
// what let one core read memory at its full speed; AVX2 brings no fused multiply-add by itself
// (and this file forbids contraction anyway), so the arithmetic is the SSE2 path's, lane for
// lane.
__attribute__((target("avx2"))) void score_group_avx2(const Group& blocks, size_t places,
                                                      const float* query, GroupScores& out) {
  const __m256 zero = _mm256_set1_ps(-0.0f);
  __m256 a0 = zero, a1 = zero, b0 = zero, b1 = zero, c0 = zero, c1 = zero, d0 = zero, d1 = zero;
  const float *a = blocks[0], *b = blocks[1], *c = blocks[2], *d = blocks[3];
  for (size_t k = 0; k < places; ++k) {
    const __m256 q = _mm256_set1_ps(query[k]);
    const size_t at = k * kLanes;
    a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(a + at), q));
    a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(a + at + 8), q));
    b0 = _mm256_add_ps(b0, _mm256_mul_ps(_mm256_loadu_ps(b + at), q));
    b1 = _mm256_add_ps(b1, _mm256_mul_ps(_mm256_loadu_ps(b + at + 8), q));
    c0 = _mm256_add_ps(c0, _mm256_mul_ps(_mm256_loadu_ps(c + at), q));
    c1 = _mm256_add_ps(c1, _mm256_mul_ps(_mm256_loadu_ps(c + at + 8), q));
    d0 = _mm256_add_ps(d0, _mm256_mul_ps(_mm256_loadu_ps(d + at), q));
    d1 = _mm256_add_ps(d1, _mm256_mul_ps(_mm256_loadu_ps(d + at + 8), q));
  }
  _mm256_storeu_ps(out[0], a0);
  _mm256_storeu_ps(out[0] + 8, a1);
  _mm256_storeu_ps(out[1], b0);
  _mm256_storeu_ps(out[1] + 8, b1);
  _mm256_storeu_ps(out[2], c0);
  _mm256_storeu_ps(out[2] + 8, c1);
  _mm256_storeu_ps(out[3], d0);
  _mm256_storeu_ps(out[3] + 8, d1);
  _mm256_zeroupper();
}

constexpr ScoreGroup baseline_score_group = score_group_sse2;

ScoreGroup pick_score_group() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? score_group_avx2 : score_group_sse2;
}

#else

// Elsewhere: lane by lane, the compiler vectorising what it can.
void score_group_plain(const Group& blocks, size_t places, const float* query, GroupScores& out) {
  for (size_t g = 0; g < kGroup; ++g) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      float sum = -0.0f;
      for (size_t k = 0; k < places; ++k) sum += blocks[g][k * kLanes + lane] * query[k];
      out[g][lane] = sum;
    }
  }
}

constexpr ScoreGroup baseline_score_group = score_group_plain;
ScoreGroup pick_score_group() { return score_group_plain; }

#endif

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

std::vector<Candidate> score_all(const StoredList& stored, std::span<const float> query, ScanWidth width) {
  static const ScoreGroup widest = pick_score_group();
  const ScoreGroup score_group = width == ScanWidth::Widest ? widest : baseline_score_group;
  std::vector<Candidate> out;
  out.reserve(stored.size());
  const std::vector<StoredList::Block>& blocks = stored.blocks();
  size_t row = 0;
  GroupScores scores;
  const auto keep = [&](const StoredList::Block& block, const float* s) {
    for (size_t lane = 0; lane < block.rows; ++lane, ++row) {
      // A stored vector holding a NaN or an infinity scores NaN or an infinity against any
      // query: such rows are left out rather than ranked first or last.
      if (std::isfinite(s[lane])) out.push_back({&stored.sha256(row), s[lane]});
    }
  };
  const auto places_of = [&](const StoredList::Block& block) { return std::min(block.width, query.size()); };
  for (size_t i = 0; i < blocks.size();) {
    const StoredList::Block& first = blocks[i];
    if (!first.same_length) {
      score_lane_by_lane(first, query, scores[0]);
      keep(first, scores[0]);
      ++i;
      continue;
    }
    // The next blocks of the same width join the group (in a library of one model: all).
    const size_t places = places_of(first);
    Group group;
    group.fill(first.floats.data());
    size_t count = 1;
    while (count < kGroup && i + count < blocks.size() && blocks[i + count].same_length &&
           places_of(blocks[i + count]) == places) {
      group[count] = blocks[i + count].floats.data();
      ++count;
    }
    score_group(group, places, query.data(), scores);
    for (size_t g = 0; g < count; ++g) keep(blocks[i + g], scores[g]);
    i += count;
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
