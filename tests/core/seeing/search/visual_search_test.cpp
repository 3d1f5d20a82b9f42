// search_by_text on a real temporary library with a stand-in text encoder already loaded in
// Seeing: when nothing may be touched, the caches (last query, the stored list and a search's
// own reference to it), scores to memes, and the failure texts with what stays behind.
#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <thread>

#include "search_fixture.h"
#include "seeing/visual_search.h"
#include "seeing/visual_search_internal.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::seeing {
namespace {

namespace fs = std::filesystem;
using test::add_seen;

class VisualSearch : public ::testing::Test {
 protected:
  VisualSearch() : models(lib.dir().parent_path() / "models") {}

  // The search model files present and the stand-in encoder loaded.
  void ready() {
    test::fill_search_models(models);
    seeing.text_model = test::fake_text_model(encoder);
  }
  std::vector<VisualHit> search(std::string_view query) {
    auto hits = search_by_text(lib.db(), models, seeing, query);
    EXPECT_THAT(hits, IsOk());
    return hits.ok() ? *hits : std::vector<VisualHit>{};
  }
  // A meme whose picture has the given digest.
  std::string meme_with(const std::string& sha, const std::string& id = "") {
    return quip::test::add_meme(lib, quip::test::MemeSpec{}.with_sha(sha).with_id(id));
  }
  bool all_empty() {
    return !seeing.text_model && !seeing.last_query && !seeing.stored_vectors && !seeing.picture_models;
  }

  quip::test::TempLibrary lib;
  fs::path models;
  Seeing seeing;
  test::FakeEncoder* encoder = nullptr;
};

std::string sha(char c) { return std::string(64, c); }

TEST_F(VisualSearch, TooShortQueriesTouchNothing) {
  test::fill_search_models(models);
  for (const char* q : {"", "ab", " a b ", "?!?!", "x.y"}) {
    SCOPED_TRACE(q);
    EXPECT_TRUE(search(q).empty());
    EXPECT_TRUE(all_empty());
  }
}

TEST_F(VisualSearch, MissingModelFilesAnswerEmptyAndTouchNothing) {
  add_seen(lib.db(), sha('a'), {1, 0, 0});
  meme_with(sha('a'));
  EXPECT_TRUE(search("cat").empty());
  EXPECT_TRUE(all_empty());

  // One file short of its size is still missing.
  test::fill_search_models(models);
  fs::resize_file(models / search::kTokenizerFile, 10);
  EXPECT_TRUE(search("cat").empty());
  EXPECT_TRUE(all_empty());
}

TEST_F(VisualSearch, NothingIndexedEncodesAndHoldsTheEmptyList) {
  ready();
  EXPECT_TRUE(search("  Cat ").empty());
  EXPECT_EQ(encoder->runs(), 1);
  EXPECT_EQ(encoder->last_ids(), (std::vector<int64_t>{test::kStart, 602, test::kEnd}));
  ASSERT_TRUE(seeing.last_query);
  EXPECT_EQ(seeing.last_query->text, "cat");
  EXPECT_EQ(seeing.last_query->vector, (std::vector<float>{1, 0, 0}));
  ASSERT_TRUE(seeing.stored_vectors);
  EXPECT_TRUE(seeing.stored_vectors->empty());

  // A picture indexed now is not seen until the index round empties the list.
  add_seen(lib.db(), sha('a'), {1, 0, 0});
  add_seen(lib.db(), sha('b'), {0, 1, 0});
  add_seen(lib.db(), sha('c'), {0, 0, 1});
  meme_with(sha('a'));
  EXPECT_TRUE(search("cat").empty());
  seeing.stored_vectors = nullptr;
  EXPECT_EQ(search("cat").size(), 1u);
}

TEST_F(VisualSearch, ALongQueryKeepsTheEndOfTextId) {
  // 74 words of the CLIP-form definition (which truncates nothing itself) make 76 ids between
  // the start and the end token: the cut at 77 must keep the end token last.
  ready();
  std::string query;
  for (int i = 0; i < 74; ++i) query += i ? " cat" : "dogs";
  search(query);
  const auto ids = encoder->last_ids();
  ASSERT_EQ(ids.size(), 77u);
  EXPECT_EQ(ids.front(), test::kStart);
  EXPECT_EQ(ids[75], 602);
  EXPECT_EQ(ids.back(), test::kEnd);
}

TEST_F(VisualSearch, RowsHoldingNonFiniteNumbersAreNeitherScoredNorMoveTheThreshold) {
  ready();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  add_seen(lib.db(), sha('a'), {1, 0, 0});
  add_seen(lib.db(), sha('b'), {0, 1, 0});
  add_seen(lib.db(), sha('c'), {0, 0, 1});
  add_seen(lib.db(), sha('d'), {nan, 0, 0});
  add_seen(lib.db(), sha('e'), {inf, 0, 0});
  add_seen(lib.db(), sha('f'), {-inf, 0, 0});
  for (char c : std::string("abcdef")) meme_with(sha(c), std::string("m") + c);
  const auto hits = search("cat");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].id, "ma");
  EXPECT_EQ(hits[0].score, 1.0f);
}

TEST_F(VisualSearch, TheSameQueryTextIsEncodedOnce) {
  ready();
  encoder->vector = {3, 4};
  for (const char* q : {"cat", " CAT ", "Cat", "cat\t"}) search(q);
  EXPECT_EQ(encoder->runs(), 1);
  EXPECT_EQ(seeing.last_query->vector, (std::vector<float>{0.6f, 0.8f}));
  search("dog");
  EXPECT_EQ(encoder->runs(), 2);
  EXPECT_EQ(seeing.last_query->text, "dog");
  search("cat");  // only the last query is kept
  EXPECT_EQ(encoder->runs(), 3);
}

TEST_F(VisualSearch, ScoresToMemes) {
  ready();
  const std::string a = meme_with(sha('a'));
  meme_with(sha('b'));
  meme_with(sha('c'));
  add_seen(lib.db(), sha('a'), {0.30f, 0, 0});
  add_seen(lib.db(), sha('b'), {0.10f, 0, 0});
  add_seen(lib.db(), sha('c'), {0.12f, 0, 0});
  add_seen(lib.db(), sha('d'), {0.99f, 0, 0}, /*version=*/2);  // another index version
  const auto hits = search("cat");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].id, a);
  EXPECT_EQ(hits[0].score, 0.30f);
}

TEST_F(VisualSearch, SharedDigestsDeletedMemesAndShortVectors) {
  ready();
  const std::string first = meme_with(sha('a'), "m-1");
  const std::string second = meme_with(sha('a'), "m-2");
  add_seen(lib.db(), sha('a'), {0.9f});              // shorter than the query: scored over one place
  add_seen(lib.db(), sha('b'), {0.88f, 5, 5, 5, 5}); // longer: the extra places are ignored
  add_seen(lib.db(), sha('c'), {0, 1, 0});
  add_seen(lib.db(), sha('e'), {0, 1, 0});
  add_seen(lib.db(), sha('f'), {0, 1, 0});
  const std::string other = meme_with(sha('b'));
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(lib.db().exec("DELETE FROM memes WHERE sha256 = '" + sha('b') + "'"), IsOk());
  }
  const auto hits = search("cat");
  ASSERT_EQ(hits.size(), 2u);  // the deleted meme's digest gives nothing
  EXPECT_EQ(hits[0].id, first);
  EXPECT_EQ(hits[1].id, second);
  EXPECT_EQ(hits[0].score, 0.9f);
  EXPECT_EQ(hits[1].score, 0.9f);
  EXPECT_EQ(visual_hits_json(hits), R"([{"id":"m-1","score":0.9},{"id":"m-2","score":0.9}])");
}

TEST_F(VisualSearch, AHeldListSurvivesTheFieldBeingEmptied) {
  ready();
  add_seen(lib.db(), sha('a'), {1, 0, 0});
  auto held = search::take_stored_vectors(lib.db(), seeing);
  ASSERT_THAT(held, IsOk());
  // The index round empties the field after storing another picture.
  seeing.stored_vectors = nullptr;
  add_seen(lib.db(), sha('b'), {0, 1, 0});
  ASSERT_EQ((*held)->size(), 1u);
  EXPECT_EQ((**held)[0].sha256, sha('a'));
  EXPECT_EQ((**held)[0].vector, (std::vector<float>{1, 0, 0}));
  // The next search reads the table again.
  auto again = search::take_stored_vectors(lib.db(), seeing);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ((*again)->size(), 2u);
  EXPECT_NE(held->get(), again->get());
  // And while the field holds a list, every search shares it.
  auto shared = search::take_stored_vectors(lib.db(), seeing);
  EXPECT_EQ(again->get(), shared->get());
}

TEST_F(VisualSearch, EncoderFailureKeepsTheModelAndTheLastQuery) {
  ready();
  search("cat");
  encoder->fail = "The encoder broke.";
  auto failed = search_by_text(lib.db(), models, seeing, "dog");
  ASSERT_THAT(failed, ErrorIs("The encoder broke."));
  EXPECT_TRUE(seeing.text_model);
  EXPECT_EQ(seeing.last_query->text, "cat");
  // The held query still answers without the encoder.
  EXPECT_THAT(search_by_text(lib.db(), models, seeing, "cat"), IsOk());
}

TEST_F(VisualSearch, UnreadableStoredEmbeddingsLeaveTheListEmpty) {
  ready();
  struct Case {
    const char* label;
    const char* insert;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"embedding as text", "INSERT INTO seen VALUES ('x', 1, 'not a blob', '', 1)",
       "Invalid column type Text at index: 1, name: embedding"},
      {"digest as a blob", "INSERT INTO seen VALUES (X'00', 1, X'0000803f', '', 1)",
       "Invalid column type Blob at index: 0, name: sha256"},
      {"digest not UTF-8", "INSERT INTO seen VALUES (CAST(X'ff' AS TEXT), 1, X'0000803f', '', 1)",
       "Invalid UTF-8 text at index: 0, name: sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      auto lock = lib.db().lock();
      ASSERT_THAT(lib.db().exec("DELETE FROM seen"), IsOk());
      ASSERT_THAT(lib.db().exec(c.insert), IsOk());
    }
    auto failed = search_by_text(lib.db(), models, seeing, "cat");
    ASSERT_THAT(failed, ErrorIs(c.error));
    EXPECT_FALSE(seeing.stored_vectors);
  }
}

TEST_F(VisualSearch, ConcurrentSearchesAgree) {
  ready();
  meme_with(sha('a'), "hit");
  add_seen(lib.db(), sha('a'), {1, 0, 0});
  add_seen(lib.db(), sha('b'), {0, 1, 0});
  add_seen(lib.db(), sha('c'), {0, 0, 1});
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        if (i == 0 && k % 5 == 0) {
          std::lock_guard lock(seeing.stored_vectors_mu);
          seeing.stored_vectors = nullptr;  // as the index round does
        }
        auto hits = search_by_text(lib.db(), models, seeing, k % 2 ? "cat" : "cat ");
        if (hits.ok() && hits->size() == 1 && (*hits)[0].id == "hit") ++good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 160);
  EXPECT_EQ(encoder->runs(), 1);
}

}  // namespace
}  // namespace quip::seeing
