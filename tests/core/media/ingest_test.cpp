// Ingest: the duplicate / distinct / parent matrix, stored files, concurrency and the file path.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "media/ingest.h"
#include "media/media_store.h"
#include "store/media_path.h"
#include "store/meme_queries.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip {
namespace {

namespace fs = std::filesystem;
using test::TempLibrary;

// These tests push small generated media through ingest, as bytes, as a file path or as a batch of
// paths, and then check the returned meme, the rows in the database and the files under the media
// directory together. Each test builds its own library, so row and file counts start from zero.
// The digest ties the checks together: identical bytes share one stored file, while the options
// and the existing rows decide whether a meme is reused or inserted. Later tests hold the database
// lock, run ingests in parallel, or count commits through an SQLite hook, and there the order of
// the steps matters.
Meme must_ingest(TempLibrary& lib, const std::string& bytes, const IngestOptions& o = {}) {
  auto r = ingest_media(lib.db(), lib.media_dir(), bytes, o);
  // ADD_FAILURE records the error without returning, which lets this helper return a value; the
  // caller then goes on with an empty Meme, and its own checks may fail as well.
  if (!r.ok()) ADD_FAILURE() << r.error();
  return r.ok() ? *r : Meme{};
}

// Counts regular files at any depth, so a leftover part file raises the number just as a stored
// picture does, while directories add nothing. The directory must exist, because this iterator
// constructor throws otherwise.
size_t files_in(const fs::path& dir) {
  size_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

TEST(Ingest, NewMemeFromBytes) {
  TempLibrary lib;
  // The sides differ so that swapping width and height would be noticed.
  const std::string png = test::make_png(4, 3);
  const std::string b = test::add_binder(lib);
  IngestOptions o;
  o.title = "  Hello  ";
  // Both spellings reduce to funny-cats: the leading # goes, letters become lower case and the
  // space becomes a hyphen. The meme must then carry that tag once, not twice.
  o.tags = {"#Funny Cats", "funny cats"};
  o.binder = b;
  o.source = "https://example.com/x";
  const Meme m = must_ingest(lib, png, o);
  EXPECT_EQ(m.file.sha256, sha256_hex(png));
  EXPECT_EQ(m.file.kind.text(), "image");
  EXPECT_EQ(m.file.mime, "image/png");
  EXPECT_EQ(m.file.ext, "png");
  EXPECT_EQ(m.file.bytes, static_cast<int64_t>(png.size()));
  EXPECT_EQ(m.file.width, std::optional<int64_t>(4));
  EXPECT_EQ(m.file.height, std::optional<int64_t>(3));
  EXPECT_EQ(m.title, "Hello");
  EXPECT_EQ(m.slug, "hello");
  EXPECT_EQ(m.tags, std::vector<std::string>{"funny-cats"});
  EXPECT_EQ(m.binders, std::vector<std::string>{b});
  EXPECT_EQ(m.source_url, o.source);
  EXPECT_EQ(m.id.size(), 36u);
  const fs::path stored = media_path(lib.media_dir(), m.file.sha256, "png");
  EXPECT_EQ(m.path, stored.string());
  EXPECT_EQ(test::read_file(stored), png);
  EXPECT_EQ(files_in(lib.media_dir()), 1u) << "no part file is left";
}

TEST(Ingest, RefusesWhatIsNotMedia) {
  TempLibrary lib;
  // Three ways to fail: no bytes at all, text without a picture signature, and a real PNG pushed
  // two bytes along, which shows that a signature counts only at the very start.
  for (const std::string& bytes : {std::string(), std::string("plain text"),
                                  std::string("MZ") + test::make_png(1, 1)}) {
    auto r = ingest_media(lib.db(), lib.media_dir(), bytes, {});
    ASSERT_THAT(r, ErrorIs("That isn't an image, GIF or video Quipstack can read."));
  }
  EXPECT_EQ(files_in(lib.media_dir()), 0u);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), 0);
}

// One row of the matrix: the same bytes are ingested with first and then with second, and
// same_meme says whether the second call must return the first call's id.
struct MatrixCase {
  const char* name;
  IngestOptions first, second;
  bool same_meme;
};

TEST(Ingest, DuplicateDistinctParentMatrix) {
  auto opts = [](bool distinct, std::optional<std::string> tmpl, bool parent) {
    IngestOptions o;
    o.distinct = distinct;
    o.template_ = std::move(tmpl);
    // No meme with this id is added, so the parent cases also need ingest to accept a parent that
    // has no row.
    if (parent) o.parent = "parent-id";
    return o;
  };
  // Plain ingests reuse a meme with the digest whatever its template. Distinct ones reuse it only
  // when the templates match, and two absent templates count as a match: a then b gives two memes,
  // a then a gives one, a then none gives two. A parent on the second ingest makes a new meme even
  // when the first had the same parent.
  const MatrixCase cases[] = {
      {"plain_twice", opts(false, {}, false), opts(false, {}, false), true},
      {"distinct_two_templates", opts(true, "{\"a\":1}", false), opts(true, "{\"b\":2}", false), false},
      {"distinct_same_template", opts(true, "{\"a\":1}", false), opts(true, "{\"a\":1}", false), true},
      {"distinct_no_template_twice", opts(true, {}, false), opts(true, {}, false), true},
      {"distinct_after_templated", opts(false, "{\"a\":1}", false), opts(true, {}, false), false},
      {"plain_after_templated", opts(false, "{\"a\":1}", false), opts(false, {}, false), true},
      {"parent_always_new", opts(false, {}, false), opts(false, {}, true), false},
      {"parent_twice", opts(false, {}, true), opts(false, {}, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh library for each case keeps an earlier case's meme from being found by digest and
    // from adding to the row count.
    TempLibrary lib;
    const std::string gif = test::make_gif(2, 2);
    const Meme a = must_ingest(lib, gif, c.first);
    const Meme b = must_ingest(lib, gif, c.second);
    // Comparing the equality with the flag checks both directions in one line: reuse where it is
    // wanted, and a separate meme where it is not.
    EXPECT_EQ(a.id == b.id, c.same_meme);
    EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), c.same_meme ? 1 : 2);
    EXPECT_EQ(a.file.sha256, b.file.sha256);
    EXPECT_EQ(files_in(lib.media_dir()), 1u) << "one stored file for the digest";
  }
}

TEST(Ingest, ReusePrefersOldestOwnMemeAndKeepsItsFields) {
  TempLibrary lib;
  const std::string png = test::make_png(2, 2);
  const std::string digest = sha256_hex(png);
  // An older meme of another member and two own memes of the same digest.
  test::add_meme(lib, test::MemeSpec().with_sha(digest).with_owner("acct").at(100).with_id("theirs"));
  // The rows go in newest first, so insertion order cannot give the right answer by chance. Of the
  // times 100, 200 and 300, the oldest belongs to acct and is passed over, which leaves own-old at
  // 200 ahead of own-new at 300.
  test::add_meme(lib, test::MemeSpec().with_sha(digest).at(300).with_id("own-new"));
  test::add_meme(lib, test::MemeSpec().with_sha(digest).at(200).with_id("own-old").with_title("Keep").with_tags({"kept"}));
  const std::string b = test::add_binder(lib);
  // On reuse the title, tags and kind given here are dropped in favour of the meme's own; the
  // binder is the one option that still takes effect, as an added membership.
  IngestOptions o;
  o.title = "Other";
  o.tags = {"ignored"};
  o.binder = b;
  o.kind = MemeKind::Sticker;
  const Meme m = must_ingest(lib, png, o);
  EXPECT_EQ(m.id, "own-old");
  EXPECT_EQ(m.title, "Keep");
  EXPECT_EQ(m.tags, std::vector<std::string>{"kept"});
  EXPECT_EQ(m.file.kind.text(), "image");
  EXPECT_EQ(m.binders, std::vector<std::string>{b});
  EXPECT_TRUE(fs::exists(m.path)) << "a reused meme whose file was missing gets it back";
}

TEST(Ingest, OnlyOtherMembersMemesFallsBackToOldestOfAny) {
  TempLibrary lib;
  const std::string png = test::make_png(2, 2);
  // The later meme is inserted first, so only its time, 200 against 100, can make the other one
  // win.
  test::add_meme(lib, test::MemeSpec().with_sha(sha256_hex(png)).with_owner("a").at(200).with_id("late"));
  test::add_meme(lib, test::MemeSpec().with_sha(sha256_hex(png)).with_owner("b").at(100).with_id("early"));
  EXPECT_EQ(must_ingest(lib, png).id, "early");
}

TEST(Ingest, KindOverrideAndUnknownKind) {
  TempLibrary lib;
  IngestOptions o;
  o.kind = MemeKind::Sticker;
  EXPECT_EQ(must_ingest(lib, test::make_png(1, 1), o).file.kind, MemeKind::Sticker);
  IngestOptions bad;
  // Parsing accepts this text as a kind; it is ingest that has to refuse it.
  bad.kind = MemeKind::parse("../evil");
  // A 2 × 1 picture has another digest than the 1 × 1 one above, so this call cannot end in reuse
  // and has to face the bad kind. The count stays at the one sticker.
  auto r = ingest_media(lib.db(), lib.media_dir(), test::make_png(2, 1), bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), 1);
}

TEST(Ingest, ExistingFileIsKeptWrongSizedFileIsRewritten) {
  TempLibrary lib;
  const std::string png = test::make_png(3, 3);
  const fs::path stored = media_path(lib.media_dir(), sha256_hex(png), "png");
  // Same size, different bytes: used unchanged (a stored file is never rewritten).
  std::string same_size(png.size(), 'z');
  // The leftover's length equals the picture's, and that is enough for ingest to keep it: the
  // contents are not compared.
  test::write_file(stored, same_size);
  must_ingest(lib, png);
  EXPECT_EQ(test::read_file(stored), same_size);
  // A truncated leftover is written again.
  TempLibrary lib2;
  const fs::path stored2 = media_path(lib2.media_dir(), sha256_hex(png), "png");
  // Ten bytes do not match the picture's length, so this leftover is replaced. The second library
  // has no meme for the digest, which makes this a new ingest like the one above.
  test::write_file(stored2, png.substr(0, 10));
  must_ingest(lib2, png);
  EXPECT_EQ(test::read_file(stored2), png);
}

TEST(Ingest, FileDeletedBeforeTheLockIsWrittenAgain) {
  TempLibrary lib;
  const std::string png = test::make_png(5, 5);
  const Meme first = must_ingest(lib, png);
  // The meme's row stays and only its file goes. When the path exists again, the thread below must
  // have written its copy.
  fs::remove(first.path);
  const fs::path path = first.path;
  std::string reused_id;
  // Hold the lock so that the ingest writes its file and then waits; a delete of the file (as
  // a concurrent meme deletion would do) lands between the two.
  std::optional<DbLock> lock(lib.db().lock());
  std::thread ingest([&] {
    auto r = ingest_media(lib.db(), lib.media_dir(), png, {});
    reused_id = r.ok() ? r->id : r.error();
  });
  // Waits at most 4,000 × 5 ms, about 20 seconds, so an ingest that never writes its file fails
  // the test rather than hanging it.
  for (int i = 0; i < 4000 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An ASSERT here would return while the thread is still joinable, and destroying such a thread
  // ends the whole program.
  EXPECT_TRUE(fs::exists(path));
  fs::remove(path);
  // The lock has to go before the join: the ingest is waiting for it, and joining first would
  // block both threads for good.
  lock.reset();
  ingest.join();
  // The thread writes reused_id, so it may be read only after the join. A failed ingest leaves its
  // error text there, which then shows up in this comparison.
  EXPECT_EQ(reused_id, first.id);
  EXPECT_EQ(test::read_file(path), png) << "the file is written again under the lock";
}

TEST(Ingest, TwoThreadsIngestingTheSameBytesInsertOnce) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TempLibrary lib;
    const std::string png = test::make_png(64, 64, 0x11223344);
    // Sized before the threads start, since each one writes to its own slot and a later resize
    // would move the slots under them.
    std::vector<std::string> ids(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
      // The index is captured by value because the loop changes i while the threads run; the rest
      // is shared by reference and outlives them through the joins.
      threads.emplace_back([&, i] {
        auto r = ingest_media(lib.db(), lib.media_dir(), png, {});
        ids[i] = r.ok() ? r->id : "error: " + r.error();
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    // Needed beside the id comparison, which four identical error texts would also satisfy.
    EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), 1);
    EXPECT_EQ(files_in(lib.media_dir()), 1u) << "no part file is left behind";
    EXPECT_EQ(test::read_file(media_path(lib.media_dir(), sha256_hex(png), "png")), png);
  }
}

TEST(Ingest, FromAFilePathStreams) {
  TempLibrary lib;
  test::TempDir src;
  std::string big = test::make_png(300, 300);  // > 1 MiB head, stored deflate
  ASSERT_GT(big.size(), size_t{1} << 18);
  test::write_file(src / "My_Cat-Pic.png", big);
  auto r = ingest_media_file(lib.db(), lib.media_dir(), src / "My_Cat-Pic.png", {});
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->file.sha256, sha256_hex(big));
  EXPECT_EQ(r->file.bytes, static_cast<int64_t>(big.size()));
  EXPECT_EQ(r->file.width, std::optional<int64_t>(300));
  EXPECT_EQ(test::read_file(r->path), big);
  auto again = ingest_media_file(lib.db(), lib.media_dir(), src / "My_Cat-Pic.png", {});
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->id, r->id);
  test::write_file(src / "notes.txt", "hello");
  auto bad = ingest_media_file(lib.db(), lib.media_dir(), src / "notes.txt", {});
  ASSERT_THAT(bad, ErrorIs(kNotMediaMessage));
  auto missing = ingest_media_file(lib.db(), lib.media_dir(), src / "missing.png", {});
  ASSERT_THAT(missing, ErrorIs("No such file or directory"));
}

TEST(Ingest, LargeFilesTakeTheOnePassAndTheTwoPassRoads) {
  TempLibrary lib;
  test::TempDir src;
  // Two large files of one size: the first is new (hashed and copied at once), the second
  // shares its size with a stored meme (hashed first, copied only when new).
  std::string a = test::make_png(1, 1);
  a.resize(9u << 20, 'a');
  std::string b = a;
  // Only the last byte differs, so the two files can be told apart only by hashing them to their
  // end. The padding follows a complete 1 × 1 PNG, which still reads as a picture.
  b.back() = 'b';
  test::write_file(src / "a.png", a);
  test::write_file(src / "b.png", b);
  auto ma = ingest_media_file(lib.db(), lib.media_dir(), src / "a.png", {});
  ASSERT_THAT(ma, IsOk());
  auto mb = ingest_media_file(lib.db(), lib.media_dir(), src / "b.png", {});
  ASSERT_THAT(mb, IsOk());
  EXPECT_NE(ma->id, mb->id);
  EXPECT_EQ(ma->file.sha256, sha256_hex(a));
  EXPECT_EQ(mb->file.sha256, sha256_hex(b));
  // A plain comparison keeps a failure from printing two strings of 9 MiB each.
  EXPECT_TRUE(test::read_file(ma->path) == a);
  EXPECT_TRUE(test::read_file(mb->path) == b);
  EXPECT_EQ(files_in(lib.media_dir()), 2u) << "no part file is left";
  auto again = ingest_media_file(lib.db(), lib.media_dir(), src / "a.png", {});
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->id, ma->id);
}

TEST(Ingest, FailedMembershipLeavesNoHalfMeme) {
  TempLibrary lib;
  IngestOptions o;
  o.binder = "no-such-binder";
  o.tags = {"t"};
  auto r = ingest_media(lib.db(), lib.media_dir(), test::make_png(1, 1), o);
  // The binder does not exist, so adding the membership breaks a foreign key. The zero counts
  // below show that the meme and its tag are undone along with it.
  ASSERT_THAT(r, ErrorIs("FOREIGN KEY constraint failed"));
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM tags"), 0);
}

// A drop of several files: the rows of all of them in one commit, and each file that fails
// failing alone with the message its own ingest gives, in the files' order.
TEST(Ingest, ABatchCommitsOnceAndFailsFileByFile) {
  TempLibrary lib;
  test::TempDir src;
  const std::string b = test::add_binder(lib);
  const std::string a_png = test::make_png(2, 2), e_png = test::make_png(3, 1), c_png = test::make_png(1, 4);
  test::write_file(src / "a.png", a_png);
  test::write_file(src / "a again.png", a_png);
  test::write_file(src / "notes.txt", "hello");
  test::write_file(src / "c.png", c_png);
  test::write_file(src / "e.png", e_png);
  IngestOptions in_binder;
  in_binder.binder = b;
  in_binder.tags = {"t"};
  IngestOptions no_binder;
  no_binder.binder = "no-such-binder";
  no_binder.tags = {"t"};
  const std::vector<IngestFile> batch = {
      {src / "a.png", {}},
      {src / "notes.txt", {}},
      {src / "missing.png", {}},
      {src / "a again.png", in_binder},  // the same bytes: the first one's meme, now in the binder
      {src / "c.png", no_binder},        // its rows are refused: it fails, the others stay
      {src / "e.png", in_binder},
  };
  int commits = 0;
  // Installed after the binder is added, so that only the batch's commits are counted. The
  // callback must return 0, because any other value makes SQLite turn the commit into a rollback.
  sqlite3_commit_hook(lib.db().raw(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  const auto results = ingest_media_files(lib.db(), lib.media_dir(), batch);
  // The hook points at a local counter that is destroyed before the library, and the ingests
  // further down commit too, so it is taken off at once.
  sqlite3_commit_hook(lib.db().raw(), nullptr, nullptr);
  EXPECT_EQ(commits, 1);
  ASSERT_EQ(results.size(), batch.size());
  ASSERT_THAT(results[0], IsOk());
  EXPECT_EQ(results[0]->file.sha256, sha256_hex(a_png));
  ASSERT_THAT(results[1], ErrorIs(kNotMediaMessage));
  ASSERT_THAT(results[2], ErrorIs("No such file or directory"));
  ASSERT_THAT(results[3], IsOk());
  EXPECT_EQ(results[3]->id, results[0]->id);
  EXPECT_EQ(results[3]->binders, std::vector<std::string>{b});
  ASSERT_THAT(results[4], ErrorIs("FOREIGN KEY constraint failed"));
  ASSERT_THAT(results[5], IsOk());
  EXPECT_EQ(results[5]->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(results[5]->binders, std::vector<std::string>{b});
  EXPECT_EQ(test::read_file(results[5]->path), e_png);

  // What was committed is what each file's own ingest gives.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), 2);
  // The one tag comes from e.png. The reused meme keeps its own empty tag list, and the rows of
  // c.png were undone.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM tags"), 1);
  // Items 0 and 5 are the ones that inserted a meme; ingesting them again must find those same
  // rows.
  for (const size_t i : {size_t{0}, size_t{5}}) {
    auto again = ingest_media_file(lib.db(), lib.media_dir(), batch[i].file, {});
    ASSERT_THAT(again, IsOk());
    EXPECT_EQ(again->id, results[i]->id);
    EXPECT_EQ(again->file.width, results[i]->file.width);
  }
  // A refused file's stored copy stays for a later ingest or the start-up sweep, as for one file.
  EXPECT_TRUE(stored_file_ok(media_path(lib.media_dir(), sha256_hex(c_png), "png"), c_png.size()));
  // An empty batch is no work and no commit.
  EXPECT_TRUE(ingest_media_files(lib.db(), lib.media_dir(), {}).empty());
}

// A drop larger than one batch: a commit for each 200 files, every file in, none left open.
TEST(Ingest, ALargeDropCommitsEachTwoHundredFiles) {
  TempLibrary lib;
  test::TempDir src;
  std::vector<IngestFile> batch;
  // One file more than a full batch: 200 go into the first commit and the last one into a second.
  for (int i = 0; i < 201; ++i) {
    const fs::path file = src / ("p" + std::to_string(i) + ".png");
    // Each index gets its own size, so no two pictures share a digest and merge into one meme.
    // Widths run from 1 to 20 and the height grows by one every 20 files: 19 gives 20 × 1, 20
    // gives 1 × 2 and 200 gives 1 × 11.
    test::write_file(file, test::make_png(1 + i % 20, 1 + i / 20));
    batch.push_back({file, {}});
  }
  int commits = 0;
  sqlite3_commit_hook(lib.db().raw(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  const auto results = ingest_media_files(lib.db(), lib.media_dir(), batch);
  sqlite3_commit_hook(lib.db().raw(), nullptr, nullptr);
  EXPECT_EQ(commits, 2);
  ASSERT_EQ(results.size(), batch.size());
  for (const auto& r : results) EXPECT_THAT(r, IsOk());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), 201);
  EXPECT_EQ(files_in(lib.media_dir()), 201u) << "no part file is left";
}

}  // namespace
}  // namespace quip
