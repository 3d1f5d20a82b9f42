// The pure steps of visual search: query normalisation and the letter count, the query
// vector's normalisation, the dot product, the relative threshold, the order and limit of the
// hits, the embedding blob and the JSON form of the answer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "util/json.h"

#include "seeing/visual_search_internal.h"

namespace quip::seeing::search {
namespace {

TEST(VisualQuery, NormalisedTextAndItsLettersAndDigits) {
  struct Case {
    const char* query;
    const char* text;
    size_t letters;
  };
  const std::vector<Case> cases = {
      {"  Cat \t", "cat", 3},
      {"ab", "ab", 2},
      {"a b", "a b", 2},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3},  // three ideographs
      {"?!...", "?!...", 0},
      {"\xC3\x89" "COLE", "\xC3\xA9" "cole", 5},                                 // full lower-casing
      {"\xE2\x80\x83" "dog\xC2\xA0", "dog", 3},                                  // Unicode blanks trimmed
      {"x\xC2\xBD\xE2\x85\xAB", "x\xC2\xBD\xE2\x85\xBB", 3},                     // other and letter numbers
      {"  1 2  ", "1 2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string text = normalize_query(c.query);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(count_letters_and_digits(text), c.letters);
  }
}

TEST(VisualQuery, AtMostTheFirst77IdsEndingWithTheEndOfText) {
  std::vector<uint32_t> ids(100);
  for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = 4'000'000'000u - i;
  const auto wide = encoder_ids(ids, std::nullopt);
  ASSERT_EQ(wide.size(), 77u);
  EXPECT_EQ(wide[0], 4'000'000'000);  // widened, never negative
  EXPECT_EQ(wide[76], 4'000'000'000 - 76);
  const auto cut = encoder_ids(ids, 7u);
  ASSERT_EQ(cut.size(), 77u);
  EXPECT_EQ(cut[75], 4'000'000'000 - 75);
  EXPECT_EQ(cut[76], 7);
  EXPECT_EQ(encoder_ids({1, 2}, 7u), (std::vector<int64_t>{1, 2}));
  std::vector<uint32_t> exact(77, 5);
  EXPECT_EQ(encoder_ids(exact, 7u).back(), 5);  // nothing cut: nothing replaced
}

TEST(VisualScores, NormalisationOfTheQueryVector) {
  std::vector<float> v{3, 4};
  normalize_vector(v);
  EXPECT_EQ(v, (std::vector<float>{0.6f, 0.8f}));

  std::vector<float> zeros{0, 0};
  normalize_vector(zeros);
  EXPECT_EQ(zeros, (std::vector<float>{0, 0}));

  std::vector<float> tiny{1e-8f};
  normalize_vector(tiny);  // divided by the floor, 1e-6
  EXPECT_EQ(tiny[0], 1e-8f / 1e-6f);

  std::vector<float> nan{std::nanf(""), 1};
  normalize_vector(nan);
  EXPECT_TRUE(std::isnan(nan[0]));
  EXPECT_EQ(nan[1], 1 / 1e-6f);

  std::vector<float> empty;
  normalize_vector(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(VisualScores, DotOverTheShorterLengthFromNegativeZero) {
  const std::vector<float> a{0.5f, 0.25f, 2};
  const std::vector<float> b{0.5f, 0.5f};
  EXPECT_EQ(dot(a, b), 0.375f);
  EXPECT_EQ(dot(b, a), 0.375f);
  const float none = dot({}, a);
  EXPECT_EQ(none, 0.0f);
  EXPECT_TRUE(std::signbit(none));
  // A plain loop, bit for bit.
  std::vector<float> x(512), y(512);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = std::sin(float(i)) / 7;
    y[i] = std::cos(float(i) * 3) / 5;
  }
  volatile float sum = -0.0f;
  for (size_t i = 0; i < x.size(); ++i) {
    volatile float p = x[i] * y[i];
    sum = sum + p;
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(dot(x, y)), std::bit_cast<uint32_t>(float(sum)));
}

TEST(VisualScores, ConstantsAreTheseFloats) {
  EXPECT_EQ(std::bit_cast<uint32_t>(kNormFloor), 0x358637BDu);
  EXPECT_EQ(std::bit_cast<uint32_t>(kBelowBest), 0xBD4CCCCDu);
  EXPECT_EQ(std::bit_cast<uint32_t>(kAboveMedian), 0x3D3851ECu);
}

TEST(VisualScores, TotalOrder) {
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> ordered{-qnan, -inf, -1, -0.0f, 0.0f, 1e-30f, 1, inf, qnan};
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(total_order_key(ordered[i]), total_order_key(ordered[i + 1]));
  }
}

std::vector<float> kept_scores(const std::vector<float>& scores) {
  std::vector<std::string> names(scores.size());
  std::vector<Candidate> all;
  for (size_t i = 0; i < scores.size(); ++i) all.push_back({&names[i], scores[i]});
  std::vector<float> out;
  for (const auto& c : select_candidates(all)) out.push_back(c.score);
  return out;
}

TEST(VisualScores, RelativeThreshold) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* label;
    std::vector<float> scores;
    std::vector<float> kept;
  };
  const std::vector<Case> cases = {
      {"one picture: threshold s + 0.045", {0.30f}, {}},
      {"two pictures: median is the upper one", {0.30f, 0.20f}, {}},
      {"three pictures", {0.10f, 0.12f, 0.30f}, {0.30f}},
      {"five pictures", {0.20f, 0.21f, 0.22f, 0.23f, 0.40f}, {0.40f}},
      {"two close at the top, best first", {0.01f, 0.40f, 0.0f, 0.02f, 0.42f}, {0.42f, 0.40f}},
      {"nothing stands out", {0.20f, 0.21f, 0.22f}, {}},
      // Scores that are not finite are left out: the threshold is the finite scores' own.
      {"a NaN is left out", {0.1f, 0.1f, 0.5f, nan}, {0.5f}},
      {"a negative NaN is left out", {-nan, 0.1f, 0.1f, 0.5f}, {0.5f}},
      {"NaNs in the middle move neither margin", {nan, 0.1f, nan, 0.1f, nan, 0.5f, nan}, {0.5f}},
      {"an infinity is neither the best nor kept", {0.1f, 0.1f, 0.5f, std::numeric_limits<float>::infinity()}, {0.5f}},
      {"only NaNs", {nan, nan}, {}},
      {"no scores", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kept_scores(c.scores), c.kept);
  }
  EXPECT_EQ(score_threshold({0.10f, 0.12f, 0.30f}), 0.30f + -0.05f);
  EXPECT_EQ(score_threshold({0.30f, 0.20f}), 0.30f + 0.045f);
  EXPECT_TRUE(std::isnan(score_threshold({nan})));
  EXPECT_EQ(score_threshold({nan, 0.10f, 0.12f, 0.30f, -nan}), 0.30f + -0.05f);
}

TEST(VisualScores, StoredRowsHoldingANonFiniteNumberAreNotScored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<StoredVector> rows = {
      {"good", {0.6f, 0.8f}}, {"nan", {nan, 0.0f}}, {"inf", {inf, 0.0f}}, {"inf times zero", {0.0f, inf}},
      {"other", {0.8f, 0.6f}}};
  const StoredList stored(rows);
  const std::vector<float> query = {1.0f, 0.0f};
  const auto scored = score_all(stored, query);
  std::vector<std::string> names;
  for (const auto& c : scored) names.push_back(*c.sha256);
  EXPECT_EQ(names, (std::vector<std::string>{"good", "other"}));
}

// The blocked scan against dot() row by row, on random rows: full blocks and a last one that
// is not full, rows of the query's length, longer and shorter ones, and rows of zeros (whose
// sign must come out as the plain loop's).
TEST(VisualScores, BlockedScanIsBitIdenticalToThePlainLoop) {
  std::mt19937 rng(20240611);
  std::normal_distribution<float> normal;
  const size_t dims = 512;
  std::vector<float> query(dims);
  for (float& x : query) x = normal(rng);
  normalize_vector(query);
  struct Case {
    const char* label;
    size_t rows;
    bool mixed_lengths;
    bool widths_by_block = false;  // every row of a block alike, blocks of different widths
  };
  const std::vector<Case> cases = {
      {"one row", 1, false},
      {"one full block", StoredList::kBlockRows, false},
      {"blocks and a part", 5 * StoredList::kBlockRows + 7, false},
      {"a thousand and three", 1003, false},
      {"lengths differ within blocks", 3 * StoredList::kBlockRows + 5, true},
      {"blocks of different widths", 15 * StoredList::kBlockRows + 3, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<StoredVector> rows(c.rows);
    for (size_t r = 0; r < c.rows; ++r) {
      rows[r].sha256 = "row" + std::to_string(r);
      size_t length = dims;
      if (c.mixed_lengths && r % 3 == 1) length = rng() % (2 * dims);
      // Runs of one, two and three blocks of a width, some longer than the query: blocks scored
      // together end where the places scored change.
      if (c.widths_by_block) {
        const size_t pattern[] = {dims, dims, dims, dims / 2 + 1, dims + 40, dims + 40, dims};
        length = pattern[(r / StoredList::kBlockRows) % 7];
      }
      rows[r].vector.resize(length);
      for (float& x : rows[r].vector) x = normal(rng);
      // Zeros of either sign: the sum's sign then depends on every product's.
      if (r % 11 == 5) std::fill(rows[r].vector.begin(), rows[r].vector.end(), 0.0f);
      if (r % 11 == 6) std::fill(rows[r].vector.begin(), rows[r].vector.end(), -0.0f);
    }
    const StoredList stored(rows);
    ASSERT_EQ(stored.size(), c.rows);
    // The build the processor picks and the one every processor has give the same bits.
    for (const ScanWidth width : {ScanWidth::Widest, ScanWidth::Baseline}) {
      SCOPED_TRACE(width == ScanWidth::Widest ? "widest scan" : "baseline scan");
      const auto scored = score_all(stored, query, width);
      ASSERT_EQ(scored.size(), c.rows);
      for (size_t r = 0; r < c.rows; ++r) {
        EXPECT_EQ(*scored[r].sha256, rows[r].sha256);
        EXPECT_EQ(std::bit_cast<uint32_t>(scored[r].score), std::bit_cast<uint32_t>(dot(rows[r].vector, query)))
            << "row " << r;
        EXPECT_EQ(stored[r].vector, rows[r].vector);
      }
    }
  }
  // A query shorter than the rows scores every row over the query's length only.
  std::vector<StoredVector> rows(StoredList::kBlockRows + 1);
  for (auto& row : rows) {
    row.vector.resize(dims);
    for (float& x : row.vector) x = normal(rng);
  }
  const std::vector<float> short_query(query.begin(), query.begin() + 100);
  const auto scored = score_all(StoredList(rows), short_query);
  ASSERT_EQ(scored.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(std::bit_cast<uint32_t>(scored[r].score), std::bit_cast<uint32_t>(dot(rows[r].vector, short_query)));
}

TEST(VisualScores, AtMostSixtyBestFirstWithTiesInListOrder) {
  std::vector<std::string> names;
  std::vector<float> scores;
  for (int i = 0; i < 150; ++i) {
    names.push_back("p" + std::to_string(i));
    // 80 low scores, then 70 high ones of which ten (positions 140 to 149) are higher still.
    scores.push_back(i < 80 ? 0.0f : i < 140 ? 0.9f : 0.95f);
  }
  std::vector<Candidate> all;
  for (size_t i = 0; i < names.size(); ++i) all.push_back({&names[i], scores[i]});
  const auto kept = select_candidates(all);
  ASSERT_EQ(kept.size(), 60u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(*kept[i].sha256, "p" + std::to_string(140 + i));
  for (int i = 10; i < 60; ++i) EXPECT_EQ(*kept[i].sha256, "p" + std::to_string(80 + i - 10));
}

TEST(VisualRows, EmbeddingBlobs) {
  const float a = 0.25f, b = -3.5f;
  uint32_t ba = std::bit_cast<uint32_t>(a), bb = std::bit_cast<uint32_t>(b);
  std::string blob;
  for (uint32_t bits : {ba, bb})
    for (int i = 0; i < 4; ++i) blob += char((bits >> (8 * i)) & 0xFF);
  EXPECT_EQ(decode_embedding(blob), (std::vector<float>{a, b}));
  EXPECT_EQ(decode_embedding(blob + "xyz"), (std::vector<float>{a, b}));  // a partial float is ignored
  EXPECT_TRUE(decode_embedding("abc").empty());
}

TEST(VisualHits, JsonForm) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<VisualHit> hits = {
      {"a", 0.3f}, {"q\"uote", 1e-7f}, {"n", std::nanf("")}, {"i", -inf}, {"z", -0.0f}, {"e", 0.30000001f}};
  EXPECT_EQ(visual_hits_json(hits),
            R"([{"id":"a","score":0.3},{"id":"q\"uote","score":1e-07},{"id":"n","score":null},)"
            R"({"id":"i","score":null},{"id":"z","score":-0},{"id":"e","score":0.3}])");
  EXPECT_EQ(visual_hits_json({}), "[]");
  // Every written score reads back as the same float.
  for (float f : {0.1f, 0.2f, 0.123456789f, -0.987654f, 1.0f / 3, 0.0078125f}) {
    const std::string text = visual_hits_json({{"x", f}});
    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(static_cast<float>(parsed[0]["score"].get<double>()), f) << text;
  }
}

}  // namespace
}  // namespace quip::seeing::search
