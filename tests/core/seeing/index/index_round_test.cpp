// The index round's pieces and the round itself with stand-in sessions: the candidate query,
// the `seen` row and the found text, frames from media files and thumbnails, the encoder input
// and the normalised embedding, and the events of a round.
#include "seeing/index_round.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "index_helpers.h"
#include "store/media_path.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::seeing {
namespace {

using quip::test::add_meme;
using quip::test::MemeSpec;
using quip::test::TempLibrary;

// Gives the key the tests look rows and files up by: the same content always gives the same
// digest, so memes added with equal content share one `seen` row.
std::string digest_of(const std::string& s) { return sha256_hex(s); }

// Takes the database lock for this one statement. ASSERT inside a helper returns only from the
// helper, so after a failed statement the calling test goes on with the failure recorded.
void exec(Db& db, const std::string& sql) {
  auto lock = db.lock();
  ASSERT_THAT(db.exec(sql), IsOk()) << sql;
}

// Plants a row as if an earlier round had stored it. Only the digest and the version vary; the
// embedding is NULL and the words are empty, so whatever a test later finds there was written by
// the code under test.
void add_seen_row(Db& db, const std::string& sha, int64_t version) {
  exec(db, "INSERT INTO seen (sha256, version, embedding, words, seen_at) VALUES ('" + sha + "', " +
               std::to_string(version) + ", NULL, '', 1)");
}

// The id must belong to an existing meme. An empty result means the column is NULL, which is kept
// apart from a stored empty string.
std::optional<std::string> found_text(TempLibrary& lib, const std::string& id) {
  auto lock = lib.db().lock();
  auto st = lib.db().prepare("SELECT found_text FROM memes WHERE id = ?1");
  EXPECT_THAT(st, IsOk());
  st->bind(1, id);
  EXPECT_TRUE(*st->step());
  return *st->opt_text(0);
}

// The embedding is optional because NULL has a meaning of its own here: the entry was stored, but
// there was no vector for it.
struct SeenRow {
  int64_t version = 0;
  std::optional<std::string> embedding;
  std::string words;
  int64_t seen_at = 0;
};

// No value means there is no row for the digest at all, which differs from a row whose embedding
// is NULL. The columns are read by their position in the SELECT, so the two lists must change
// together.
std::optional<SeenRow> seen_row(Db& db, const std::string& sha) {
  auto lock = db.lock();
  auto st = db.prepare("SELECT version, embedding, words, seen_at FROM seen WHERE sha256 = ?1");
  EXPECT_THAT(st, IsOk());
  st->bind(1, sha);
  if (!*st->step()) return std::nullopt;
  return SeenRow{*st->integer(0), *st->opt_blob(1), *st->text(2), *st->integer(3)};
}

// Counts the rows of all digests and versions, so a store that added a second row instead of
// replacing the first would show.
int64_t seen_count(TempLibrary& lib) { return lib.scalar("SELECT COUNT(*) FROM seen"); }

TEST(Candidates, SmallestExtAndKindPerDigestAndOnlyUnseen) {
  TempLibrary lib;
  add_meme(lib, MemeSpec{}.with_content("one"));
  auto& db = lib.db();
  // One digest shared by three memes of different extensions and kinds.
  MemeSpec a;
  // The three memes are set up so that the smallest extension and the smallest kind come from
  // different rows: "gif" is the extension of `b`, while "gif" as a kind belongs to `c`. The
  // candidate therefore pairs values that no single meme has.
  a.content = "shared";
  a.ext = "png";
  a.kind = "sticker";
  add_meme(lib, a);
  MemeSpec b = a;
  b.ext = "gif";
  b.kind = "image";
  add_meme(lib, b);
  MemeSpec c = a;
  c.ext = "webp";
  c.kind = "gif";
  add_meme(lib, c);
  // Seen at the current version: not a candidate; at another version: still one.
  add_meme(lib, MemeSpec{}.with_content("done"));
  // Version 1 is the one store_seen_entry writes, so this row takes "done" out of the candidates.
  // The row for "old" carries version 2 and does not count.
  add_seen_row(db, digest_of("done"), 1);
  add_meme(lib, MemeSpec{}.with_content("old"));
  add_seen_row(db, digest_of("old"), 2);

  auto cands = index_candidates(db);
  ASSERT_THAT(cands, IsOk());
  std::map<std::string, IndexCandidate> by_sha;
  // Keying by digest would swallow a duplicate candidate, which is why the size of the list is
  // checked as well as the size of the map. The three expected are "one", "shared" and "old".
  for (const auto& cand : *cands) by_sha[cand.sha256] = cand;
  ASSERT_EQ(by_sha.size(), 3u);
  EXPECT_EQ(cands->size(), 3u);
  ASSERT_TRUE(by_sha.count(digest_of("shared")));
  EXPECT_EQ(by_sha[digest_of("shared")].ext, "gif");
  EXPECT_EQ(by_sha[digest_of("shared")].kind, MemeKind::Gif);
  EXPECT_TRUE(by_sha.count(digest_of("one")));
  EXPECT_TRUE(by_sha.count(digest_of("old")));
  EXPECT_FALSE(by_sha.count(digest_of("done")));
}

// Nine distinct digests against the default limit: six come back and three are left for later
// rounds.
TEST(Candidates, AtMostSix) {
  TempLibrary lib;
  for (int i = 0; i < 9; ++i) add_meme(lib, MemeSpec{}.with_content("m" + std::to_string(i)));
  auto cands = index_candidates(lib.db());
  ASSERT_THAT(cands, IsOk());
  EXPECT_EQ(cands->size(), 6u);
}

// Without its table the query cannot be prepared. SQLite's message names the missing table, so
// finding "seen" in the error shows that the text was passed on.
TEST(Candidates, AFailingQueryGivesTheDatabasesText) {
  TempLibrary lib;
  exec(lib.db(), "DROP TABLE seen");
  auto cands = index_candidates(lib.db());
  ASSERT_FALSE(cands.ok());
  EXPECT_NE(cands.error().find("seen"), std::string::npos) << cands.error();
}

TEST(StoreSeenEntry, EmbeddingAsLittleEndianFloatsAndFoundTextOnlyWhereEmpty) {
  TempLibrary lib;
  const std::string sha = digest_of("pic");
  const std::string empty_id = add_meme(lib, MemeSpec{}.with_content("pic"));
  const std::string blank_id = add_meme(lib, MemeSpec{}.with_content("pic"));
  const std::string kept_id = add_meme(lib, MemeSpec{}.with_content("pic"));
  const std::string other_id = add_meme(lib, MemeSpec{}.with_content("other"));
  // Of the three memes sharing the digest, one now holds an empty string, one holds text, and the
  // first keeps its NULL. NULL and the empty string must both be filled, and existing text must
  // survive.
  exec(lib.db(), "UPDATE memes SET found_text = '' WHERE id = '" + blank_id + "'");
  exec(lib.db(), "UPDATE memes SET found_text = 'typed by the user' WHERE id = '" + kept_id + "'");

  const std::vector<float> embedding = {1.0f, -2.5f, 0.0f};
  ASSERT_THAT(store_seen_entry(lib.db(), sha, &embedding, "HELLO WORLD"), IsOk());

  auto row = seen_row(lib.db(), sha);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->version, 1);
  ASSERT_TRUE(row->embedding);
  // 1.0f is 0x3f800000 and is stored as 00 00 80 3f; -2.5f is 0xc0200000 and is stored as 00 00 20
  // c0. The length 12 must be given because the first byte is zero and would otherwise end the
  // string at once.
  const std::string expected("\x00\x00\x80\x3f\x00\x00\x20\xc0\x00\x00\x00\x00", 12);
  EXPECT_EQ(*row->embedding, expected);
  EXPECT_EQ(row->words, "HELLO WORLD");
  EXPECT_GT(row->seen_at, 0);
  EXPECT_EQ(found_text(lib, empty_id), "HELLO WORLD");
  EXPECT_EQ(found_text(lib, blank_id), "HELLO WORLD");
  EXPECT_EQ(found_text(lib, kept_id), "typed by the user");
  EXPECT_EQ(found_text(lib, other_id), std::nullopt);
  // Three memes share the digest, yet one row serves them all.
  EXPECT_EQ(seen_count(lib), 1);
}

TEST(StoreSeenEntry, NoEmbeddingIsNullAndNoWordsLeaveTheFoundText) {
  TempLibrary lib;
  const std::string sha = digest_of("pic");
  const std::string id = add_meme(lib, MemeSpec{}.with_content("pic"));
  add_seen_row(lib.db(), sha, 2);  // an older version's row is replaced
  // A null pointer, not an empty vector, is how a caller says there is no embedding.
  ASSERT_THAT(store_seen_entry(lib.db(), sha, nullptr, ""), IsOk());
  auto row = seen_row(lib.db(), sha);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->version, 1);
  EXPECT_FALSE(row->embedding);
  EXPECT_EQ(row->words, "");
  EXPECT_EQ(found_text(lib, id), std::nullopt);
  // The planted version 2 row is gone: one row per digest remains, now at version 1.
  EXPECT_EQ(seen_count(lib), 1);
}

TEST(StoreSeenEntry, AFailedUpdateKeepsNoRow) {
  TempLibrary lib;
  const std::string sha = digest_of("pic");
  add_meme(lib, MemeSpec{}.with_content("pic"));
  // A trigger that refuses the found-text change makes the second statement fail.
  exec(lib.db(),
       "CREATE TRIGGER refuse_found BEFORE UPDATE OF found_text ON memes "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // RAISE(ABORT) undoes only the statement it stops, so a row inserted just before would stay
  // unless the store undid it too. The words must not be empty, or there would be no found text
  // for the trigger to refuse.
  auto st = store_seen_entry(lib.db(), sha, nullptr, "words");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("refused"), std::string::npos) << st.error();
  EXPECT_FALSE(seen_row(lib.db(), sha));
}

// Loads frames from files alone: no meme is added to the library, because the loader needs only
// the candidate and the two folders.
class FrameLoading : public testing::Test {
 protected:
  // The tag stands in for the content: its digest names both files, so each case needs a tag of
  // its own or it would read another case's files. An absent optional leaves that file unwritten.
  IndexCandidate put(const std::string& tag, const std::string& kind, const std::string& ext,
                     std::optional<std::string> media, std::optional<std::string> thumb) {
    IndexCandidate c{digest_of(tag), ext, MemeKind::parse(kind)};
    if (media) quip::test::write_file(media_path(lib.media_dir(), c.sha256, ext), *media);
    if (thumb) quip::test::write_file(thumb_path(lib.thumbs_dir(), c.sha256), *thumb);
    return c;
  }
  // Reduces a frame to its size for comparison and checks on the way that the pixels are packed as
  // three bytes each, with no padding at the row ends.
  std::optional<std::pair<uint32_t, uint32_t>> size_of(const IndexCandidate& c) {
    auto f = load_index_frame(c, lib.media_dir(), lib.thumbs_dir());
    if (!f) return std::nullopt;
    EXPECT_EQ(f->pixels.size(), static_cast<size_t>(f->width) * f->height * 3);
    return std::make_pair(f->width, f->height);
  }
  TempLibrary lib;
};

TEST_F(FrameLoading, MediaThenThumbnail) {
  using Size = std::optional<std::pair<uint32_t, uint32_t>>;
  // The two pictures differ in size so that the size of the loaded frame tells which file it came
  // from: 40 x 30 is the media file, 20 x 15 the thumbnail.
  const std::string png = test::make_png(40, 30, 0x3366ccff);
  const std::string thumb = test::webp_bytes(20, 15);
  struct Case {
    const char* name;
    IndexCandidate cand;
    Size size;
  };
  // Building this table writes all the files before the first load. The video rows carry a
  // perfectly readable PNG as their media and still give the thumbnail's size or nothing, so the
  // kind alone keeps a video's media from being decoded.
  const std::vector<Case> cases = {
      {"picture", put("a", "image", "png", png, thumb), Size({40, 30})},
      {"media gone, thumbnail read", put("b", "image", "png", std::nullopt, thumb), Size({20, 15})},
      {"no decoder for the extension", put("c", "image", "xyz", png, thumb), Size({20, 15})},
      {"damaged media", put("d", "gif", "gif", std::string("GIF89a broken"), thumb), Size({20, 15})},
      {"nothing readable", put("e", "image", "png", std::string("nope"), std::string("nope")), Size()},
      {"video from its thumbnail", put("f", "video", "png", png, thumb), Size({20, 15})},
      {"video without thumbnail", put("g", "video", "png", png, std::nullopt), Size()},
      {"upper-case extension", put("h", "image", "PNG", png, std::nullopt), Size({40, 30})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(size_of(c.cand), c.size);
  }
}

// The longer side sets the scale: 1600 / 4000 = 0.4, and 1000 * 0.4 = 400. A side of exactly 1600
// is already within the limit and stays as it is.
TEST_F(FrameLoading, LongSidesAreFittedTo1600) {
  const auto wide = put("wide", "image", "png", test::make_png(4000, 1000, 0x3366ccff), std::nullopt);
  EXPECT_EQ(size_of(wide), std::make_pair(1600u, 400u));
  const auto square = put("square", "image", "png", test::make_png(1600, 1600, 0x3366ccff), std::nullopt);
  EXPECT_EQ(size_of(square), std::make_pair(1600u, 1600u));
}

TEST(FittedFrameSize, Table) {
  struct Case {
    uint32_t w, h, fw, fh;
  };
  // The short side is rounded to the nearest pixel and never drops below 1: 10 * 1600 / 1601 =
  // 9.99 gives 10, 3 * 1600 / 1700 = 2.82 gives 3, and 1 * 1600 / 100000 = 0.016 is raised to 1.
  const std::vector<Case> cases = {
      {4000, 1000, 1600, 400}, {1600, 1600, 1600, 1600}, {1601, 10, 1600, 10},
      {10, 3201, 5, 1600},     {100000, 1, 1600, 1},     {3, 1700, 3, 1600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(fitted_frame_size(c.w, c.h), std::make_pair(c.fw, c.fh));
  }
}

TEST(ClipInput, FittedCentredOnZeros) {
  // 300 x 100 fits to 224 x 75 at y = 74.
  const image::RgbImage frame = test::solid_frame(300, 100, 255, 0, 128);
  // The scale is 224 / 300, so the height is 74.67, rounded to 75, and the top margin is (224 -
  // 75) / 2 = 74.5, cut to 74.
  const auto t = clip_input_tensor(frame);
  ASSERT_EQ(t.size(), 3u * 224 * 224);
  // Each channel is brought to 0..1, then its mean is subtracted and the result divided by its
  // deviation. The margins are 0.0 after this step, which is not black: a black red-channel value
  // would be about -1.79.
  const float red = (1.0f - 0.48145466f) / 0.26862954f;
  const float green = (0.0f - 0.4578275f) / 0.26130258f;
  const float blue = (128.0f / 255.0f - 0.40821073f) / 0.27577711f;
  const size_t plane = 224 * 224;
  for (uint32_t y = 0; y < 224; ++y) {
    const bool inside = y >= 74 && y < 74 + 75;
    SCOPED_TRACE(y);
    // The tensor holds whole planes in the order red, green, blue, each row by row. The three
    // checks use columns 100, 0 and 223, so the picture is also shown to reach both side edges.
    EXPECT_FLOAT_EQ(t[y * 224 + 100], inside ? red : 0.0f);
    EXPECT_FLOAT_EQ(t[plane + y * 224 + 0], inside ? green : 0.0f);
    EXPECT_FLOAT_EQ(t[2 * plane + y * 224 + 223], inside ? blue : 0.0f);
  }
}

TEST(ClipInput, TallFrameIsCentredAcross) {
  // A black frame still differs from the margin, since black normalises to a negative number and
  // the margin is 0.0. The left margin is (224 - 2) / 2 = 111, so columns 111 and 112 hold the
  // picture.
  const image::RgbImage frame = test::solid_frame(10, 1000, 0, 0, 0);
  const auto t = clip_input_tensor(frame);
  // 10 x 1000 fits to 2 x 224 (round(2.24)), placed at x = 111.
  const float black = (0.0f - 0.48145466f) / 0.26862954f;
  for (uint32_t x = 0; x < 224; ++x) {
    SCOPED_TRACE(x);
    EXPECT_FLOAT_EQ(t[50 * 224 + x], (x == 111 || x == 112) ? black : 0.0f);
  }
}

TEST(EmbedFrame, RunsPixelValuesAndNormalises) {
  auto vision = test::fixed_vision();
  auto e = embed_frame(*vision, test::solid_frame(64, 64));
  ASSERT_THAT(e, IsOk());
  ASSERT_EQ(e->size(), 2u);
  // The first run answers (3, 4), whose length is 5, so the parts become 3/5 and 4/5.
  EXPECT_FLOAT_EQ((*e)[0], 0.6f);
  EXPECT_FLOAT_EQ((*e)[1], 0.8f);
  ASSERT_EQ(vision->seen_names.size(), 1u);
  EXPECT_EQ(vision->seen_names[0], "pixel_values");
  EXPECT_EQ(vision->seen_shapes[0], (std::vector<int64_t>{1, 3, 224, 224}));
}

TEST(EmbedFrame, TinyVectorsAreDividedByTheFloorAndFailuresPassOn) {
  test::ScriptedSession zero([](const std::vector<int64_t>&, const std::vector<float>&, int)
                                 -> quip::Result<std::vector<onnx::FloatTensor>> {
    return std::vector<onnx::FloatTensor>{onnx::FloatTensor{{1, 2}, {0.0f, 1e-9f}}};
  });
  auto e = embed_frame(zero, test::solid_frame(8, 8));
  ASSERT_THAT(e, IsOk());
  EXPECT_FLOAT_EQ((*e)[0], 0.0f);
  // The vector's length is 1e-9, below the floor of 1e-6 used as the divisor, so the result is
  // 1e-9 / 1e-6 = 1e-3 and not 1. The floor also keeps an all-zero vector from being divided by
  // zero.
  EXPECT_NEAR((*e)[1], 1e-3f, 1e-9f);

  test::ScriptedSession failing([](const std::vector<int64_t>&, const std::vector<float>&, int)
                                    -> quip::Result<std::vector<onnx::FloatTensor>> {
    return quip::error("the run failed");
  });
  auto f = embed_frame(failing, test::solid_frame(8, 8));
  ASSERT_THAT(f, ErrorIs("the run failed"));
}

// A round over a library with stand-in sessions already loaded.
class Round : public testing::Test {
 protected:
  // Both callbacks write into the one `events` list, so tests can check the order across the two
  // kinds of event. The models folder is an empty temporary one: only the sessions placed here can
  // serve a round.
  Round() {
    ctx.db = lib.state().db;
    ctx.media_dir = lib.media_dir();
    ctx.thumbs_dir = lib.thumbs_dir();
    ctx.work_dir = lib.work_dir();
    ctx.models_dir = models.path();
    ctx.seeing = std::make_shared<Seeing>();
    ctx.picture_pause = std::chrono::milliseconds(0);
    ctx.events.seen = [this](int64_t seen, int64_t total) {
      events.push_back("seen " + std::to_string(seen) + "/" + std::to_string(total));
    };
    ctx.events.library_changed = [this] { events.push_back("library-changed"); };
    auto pm = std::make_unique<PictureModels>();
    pm->vision = test::fixed_vision();
    pm->detector = test::blank_detector();
    pm->reader = test::blank_detector();
    pm->characters = {"a", "b"};
    // The raw pointer is taken before ownership moves into the context. It is valid only while
    // that session stays in place; a test that swaps the encoder or resets the models must not use
    // it afterwards.
    vision = static_cast<test::ScriptedSession*>(pm->vision.get());
    ctx.seeing->picture_models = std::move(pm);
  }

  // Adds a meme whose media file really exists and returns its digest. Memes added without
  // `write_file` have a row in the library but nothing to decode, which is how the tests get
  // unreadable pictures.
  std::string add_picture(const std::string& tag, std::string kind = "image") {
    MemeSpec spec;
    spec.content = test::make_png(30, 20, 0x102030ff + static_cast<uint32_t>(tag.size()));
    spec.content += tag;  // distinct digests; PNG decoders ignore trailing bytes
    spec.kind = std::move(kind);
    spec.write_file = true;
    add_meme(lib, spec);
    return digest_of(spec.content);
  }

  TempLibrary lib;
  quip::test::TempDir models;
  SeeingContext ctx;
  std::vector<std::string> events;
  test::ScriptedSession* vision = nullptr;
};

// The round's value tells whether it indexed anything; having nothing to do is a success with the
// value false, not an error.
TEST_F(Round, EmptyLibraryDoesNothing) {
  auto r = index_round(ctx);
  ASSERT_THAT(r, IsOk());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(events.empty());
}

TEST_F(Round, IndexesPicturesAndReportsAfterEach) {
  const std::string a = add_picture("a");
  const std::string b = add_picture("bb");
  add_meme(lib, MemeSpec{}.with_content("no file at all"));
  MemeSpec video;
  video.content = "video bytes";
  video.kind = "video";
  video.ext = "mp4";
  add_meme(lib, video);
  // Puts a cached list in place so that its removal can be seen: new embeddings make the cached
  // vectors out of date, and the round must drop them.
  ctx.seeing->stored_vectors = std::make_shared<const StoredList>();

  auto r = index_round(ctx);
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(*r);
  EXPECT_EQ(vision->runs, 2);
  // Two pictures: one count after each (the unreadable one counts as seen once stored), then
  // one library change.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back(), "library-changed");
  EXPECT_EQ(events[1], "seen 3/4");
  // Both counts are accepted because the meme without a file may be stored before or after the
  // first picture is reported.
  EXPECT_TRUE(events[0] == "seen 1/4" || events[0] == "seen 2/4") << events[0];
  EXPECT_FALSE(ctx.seeing->stored_vectors);

  // Embeddings are the normalised stand-in vectors; the unreadable picture has none; the
  // video without a thumbnail has no row and stays a candidate.
  for (const auto& sha : {a, b}) {
    auto row = seen_row(lib.db(), sha);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->embedding);
    // Two floats of four bytes each.
    ASSERT_EQ(row->embedding->size(), 8u);
    float v[2];
    std::memcpy(v, row->embedding->data(), 8);
    EXPECT_NEAR(v[0], 0.6f, 1e-6f);
    EXPECT_NEAR(v[1], 0.8f, 1e-6f);
  }
  auto none = seen_row(lib.db(), digest_of("no file at all"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->embedding);
  EXPECT_FALSE(seen_row(lib.db(), digest_of("video bytes")));

  // The next round finds only the video, which still has no thumbnail.
  events.clear();
  // The unreadable meme does not come back: its row without an embedding marks it as done. The
  // video has no row, so it is looked at again, but passing it over is neither progress nor an
  // event.
  auto again = index_round(ctx);
  ASSERT_THAT(again, IsOk());
  EXPECT_FALSE(*again);
  EXPECT_TRUE(events.empty());

  // Once the thumbnail exists, the video is indexed from it.
  quip::test::write_file(thumb_path(lib.thumbs_dir(), digest_of("video bytes")), test::webp_bytes(16, 9));
  auto third = index_round(ctx);
  ASSERT_THAT(third, IsOk());
  EXPECT_TRUE(*third);
  EXPECT_EQ(events, (std::vector<std::string>{"seen 4/4", "library-changed"}));
}

// Both memes get a row, so they are not tried again, but the round reports false and never runs
// the encoder. Rows without an embedding alone do not count as indexing.
TEST_F(Round, OnlyUnreadablePicturesReportNothing) {
  add_meme(lib, MemeSpec{}.with_content("gone 1"));
  add_meme(lib, MemeSpec{}.with_content("gone 2"));
  auto r = index_round(ctx);
  ASSERT_THAT(r, IsOk());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(seen_count(lib), 2);
  EXPECT_EQ(vision->runs, 0);
}

TEST_F(Round, AnEncoderFailureEndsTheRoundAndStoresNothing) {
  add_picture("a");
  // This destroys the session that `vision` points to, so the test checks rows and events instead
  // of the run count.
  ctx.seeing->picture_models->vision = std::make_unique<test::ScriptedSession>(
      [](const std::vector<int64_t>&, const std::vector<float>&, int) -> quip::Result<std::vector<onnx::FloatTensor>> {
        return quip::error("encoder broke");
      },
      "pixel_values");
  auto r = index_round(ctx);
  ASSERT_THAT(r, ErrorIs("encoder broke"));
  // Unlike an unreadable file, an encoder failure leaves no row, so the picture remains a
  // candidate.
  EXPECT_EQ(seen_count(lib), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(Round, MissingModelsEndTheRoundWithTheLoadFailure) {
  add_picture("a");
  // With no loaded models the round has to load them from the empty models folder, which fails.
  // The failed load must not leave a half-filled set behind.
  ctx.seeing->picture_models.reset();
  auto r = index_round(ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(ctx.seeing->picture_models);
  EXPECT_EQ(seen_count(lib), 0);
}

}  // namespace
}  // namespace quip::seeing

namespace quip::seeing {
namespace {

// Index rounds over a library whose first digests fail: six thumbnail-less videos, a picture
// whose encoder run throws, one whose embedding is infinite. Every good picture is indexed
// within the rounds it needs, and the stuck ones come back after a thumbnail or a restart.
TEST_F(Round, FailingEntriesSortingFirstDoNotKeepTheRestOut) {
  // Digests are hex: a "0" prefix cannot be forced, so the stand-in decides by the picture's
  // content (its mean red value) and the test orders nothing itself: every round is checked
  // until the good pictures are in.
  std::vector<std::string> videos;
  // Six videos are a full default batch: if they sorted first and were offered again each time, no
  // picture would ever get its turn.
  for (int i = 0; i < 6; ++i) {
    MemeSpec video;
    video.content = "video " + std::to_string(i);
    video.kind = "video";
    video.ext = "mp4";
    add_meme(lib, video);
    videos.push_back(digest_of(video.content));
  }
  // The colour's top byte is the red value the encoder script reads back, while the tag after the
  // PNG data changes only the digest. Pictures of one colour can therefore be separate entries.
  auto picture = [&](uint32_t rgba, const std::string& tag) {
    MemeSpec spec;
    spec.content = test::make_png(30, 20, rgba) + tag;
    spec.write_file = true;
    add_meme(lib, spec);
    return digest_of(spec.content);
  };
  const std::string throws = picture(0x010000ff, "throws");
  const std::string infinite = picture(0x020000ff, "inf");
  std::vector<std::string> good;
  // Seven good pictures are one more than a batch holds, so a single round could not index them
  // all even without the failing entries.
  for (int i = 0; i < 7; ++i) good.push_back(picture(0x800000ff, "good " + std::to_string(i)));

  // Red 1/255 throws, red 2/255 gives infinity, anything else the fixed vector.
  auto vision_script = [](const std::vector<int64_t>&, const std::vector<float>& data, int)
      -> quip::Result<std::vector<onnx::FloatTensor>> {
    // Index 112 * 224 + 112 is the centre of the red plane, and the arithmetic undoes the
    // normalisation. A 30 x 20 picture fits to 224 x 149, which covers rows 37 to 185, so the
    // centre is picture and not margin.
    const float red = data.at(112 * 224 + 112) * 0.26862954f + 0.48145466f;
    // The tolerance of 0.001 is well under the 1/255 = 0.0039 between neighbouring red values, so
    // 1 and 2 cannot be mistaken for each other.
    if (std::fabs(red - 1.0f / 255) < 1e-3f) throw std::runtime_error("the encoder threw");
    if (std::fabs(red - 2.0f / 255) < 1e-3f) {
      return std::vector<onnx::FloatTensor>{{{1, 2}, {std::numeric_limits<float>::infinity(), 1.0f}}};
    }
    return std::vector<onnx::FloatTensor>{{{1, 2}, {3.0f, 4.0f}}};
  };
  ctx.seeing->picture_models->vision = std::make_unique<test::ScriptedSession>(vision_script, "pixel_values");

  // A row alone is not enough, since an unreadable picture gets one too; the embedding must be
  // there as well.
  auto indexed = [&](const std::string& sha) {
    auto row = seen_row(lib.db(), sha);
    return row && row->embedding;
  };
  std::vector<std::string> failures;
  // Rounds of six: 15 candidates need at most 15 rounds even if each took only one.
  for (int round = 0; round < 15; ++round) {
    // The exception thrown by the script has to arrive here as an ordinary error result. If it
    // escaped the round, it would end the test.
    auto r = index_round(ctx);
    if (!r.ok()) failures.push_back(r.error());
  }
  for (const auto& sha : good) EXPECT_TRUE(indexed(sha)) << sha;
  EXPECT_FALSE(seen_row(lib.db(), throws));
  EXPECT_FALSE(seen_row(lib.db(), infinite));
  for (const auto& sha : videos) EXPECT_FALSE(seen_row(lib.db(), sha));
  // Which picture fails first depends on the digests, so the texts are sorted before comparing.
  // Exactly two entries in fifteen rounds means each bad picture failed once and was then passed
  // over.
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures, (std::vector<std::string>{"The picture encoder gave a number that is not finite.",
                                                "the encoder threw"}));
  // Six videos without a thumbnail and the two failing pictures. None of them has a row, so this
  // list is what keeps them from taking up later batches.
  EXPECT_EQ(ctx.skips.size(), 8u);

  // A thumbnail arrives for one video: it is taken again at once.
  quip::test::write_file(thumb_path(lib.thumbs_dir(), videos[3]), test::webp_bytes(16, 9));
  auto r = index_round(ctx);
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(*r);
  EXPECT_TRUE(indexed(videos[3]));

  // A restart (a new thread context) tries the failed pictures again; they fail again the same
  // way and are passed over once more.
  ctx.skips = IndexSkips{};
  failures.clear();
  // An error ends its round, so the two bad pictures need two rounds to fail. Seven candidates are
  // left, one more than a batch, and four rounds leave room for any digest order.
  for (int round = 0; round < 4; ++round) {
    auto again = index_round(ctx);
    if (!again.ok()) failures.push_back(again.error());
  }
  EXPECT_EQ(failures.size(), 2u);
  // Five videos and two pictures: the video that got its thumbnail now has a row and is no longer
  // a candidate.
  EXPECT_EQ(ctx.skips.size(), 7u);
}

TEST(Candidates, InDigestOrderUpToTheLimit) {
  TempLibrary lib;
  std::vector<std::string> digests;
  for (int i = 0; i < 9; ++i) {
    const std::string content = "meme " + std::to_string(i);
    add_meme(lib, MemeSpec{}.with_content(content));
    digests.push_back(digest_of(content));
  }
  // The digests are hex text of equal length, so sorting the strings gives the order expected of
  // the query.
  std::sort(digests.begin(), digests.end());
  auto six = index_candidates(lib.db());
  ASSERT_THAT(six, IsOk());
  ASSERT_EQ(six->size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ((*six)[i].sha256, digests[i]);
  // A limit passed by the caller replaces the default of six; eight of the nine come back, so the
  // limit and not the library decides the count.
  auto eight = index_candidates(lib.db(), 8);
  ASSERT_THAT(eight, IsOk());
  EXPECT_EQ(eight->size(), 8u);
}

}  // namespace
}  // namespace quip::seeing
