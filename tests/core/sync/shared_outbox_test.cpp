// Shared-binder outbox, marks, missing_shas and store_blob over a real temporary library.
#include "sync/shared_outbox.h"

#include <gtest/gtest.h>

#include "store/media_path.h"
#include "sync/blobs.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::sync {
namespace {

using test::MemeSpec;
using test::TempLibrary;

// Each test fills its own temporary library or media folder, calls one function and checks the
// answer against expected values, SQL counts or the files on disk. The outbox tests cover the read
// side: which rows count as waiting work, and that reading leaves them waiting. The mark tests
// cover the step after it, where one named op settles one item in the database. The last tests use
// only the media folder, where a file is found by its digest and extension together.
TEST(SyncOutbox, EmptyLibraryAnswersThreeEmptyArraysInOrder) {
  TempLibrary lib;
  auto out = read_sync_outbox(lib.state());
  ASSERT_THAT(out, IsOk());
  // The JSON is compared as text, so the order of the three keys is checked too, and an empty list
  // has to appear as [] rather than be left out.
  EXPECT_EQ(sync_outbox_to_json(*out).dump(), R"({"additions":[],"removals":[],"dirty":[]})");
}

TEST(SyncOutbox, ListsWhatWaitsForSharedBinders) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared one", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "s2", .name = "Shared two", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "p1", .name = "Private", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  lib.add_meme_with_file({.id = "m1", .owner = "acct"});
  lib.add_meme_with_file({.id = "m2", .dirty = true});
  lib.add_meme_with_file({.id = "m3", .dirty = true});
  lib.add_member("s1", "m1", 0);  // waiting addition
  lib.add_member("p1", "m1", 0);  // private: never an addition
  // Both rows of m2 have synced 1, so it is no addition; only its dirty flag can bring it into the
  // outbox.
  lib.add_member("s1", "m2", 1);
  lib.add_member("s2", "m2", 1);  // dirty in two shared binders: listed once
  lib.add_member("p1", "m3", 1);  // dirty only in a private binder: not listed
  // The test adds no meme called 'gone', so a removal has to be listed even when its meme is not
  // in the library.
  lib.exec("INSERT INTO removals (binder_id, meme_id) VALUES ('s2', 'gone')");
  // A binder that was shared and no longer is keeps synced 0 rows that are not additions.
  add_binder(lib, {.id = "was", .name = "Was shared", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  lib.add_member("was", "m3", 0);

  auto out = read_sync_outbox(lib.state());
  ASSERT_THAT(out, IsOk());
  ASSERT_EQ(out->additions.size(), 1u);
  EXPECT_EQ(out->additions[0], (MemberPair{"s1", "m1"}));
  ASSERT_EQ(out->removals.size(), 1u);
  EXPECT_EQ(out->removals[0], (MemberPair{"s2", "gone"}));
  EXPECT_EQ(out->dirty, std::vector<std::string>{"m2"});
  // Reading changes nothing.
  auto again = read_sync_outbox(lib.state());
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(sync_outbox_to_json(*again), sync_outbox_to_json(*out));
}

TEST(SyncMark, EachOpClearsItsItem) {
  struct Case {
    const char* op;
    const char* binder;
    const char* check;  // SQL giving 1 when the op took effect
  };
  // The library is set up so that every op has something to do: m1 is dirty, its membership has
  // synced 0 and a removal for the same pair waits. "clean" concerns the meme alone and is given
  // an empty binder id.
  const Case cases[] = {
      {"added", "s1", "SELECT synced = 1 FROM binder_memes WHERE binder_id = 's1' AND meme_id = 'm1'"},
      {"rejected", "s1", "SELECT COUNT(*) = 0 FROM binder_memes WHERE binder_id = 's1' AND meme_id = 'm1'"},
      {"removed", "s1", "SELECT COUNT(*) = 0 FROM removals WHERE binder_id = 's1' AND meme_id = 'm1'"},
      {"clean", "", "SELECT dirty = 0 FROM memes WHERE id = 'm1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    TempLibrary lib;
    add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
    lib.add_meme_with_file({.id = "m1", .dirty = true});
    lib.add_member("s1", "m1", 0);
    lib.exec("INSERT INTO removals (binder_id, meme_id) VALUES ('s1', 'm1')");
    // The check has to give 0 first; otherwise the 1 after the op would prove nothing.
    EXPECT_EQ(lib.count(c.check), 0);
    auto st = mark_shared_item(lib.state(), c.binder, "m1", c.op);
    ASSERT_THAT(st, IsOk());
    EXPECT_EQ(lib.count(c.check), 1);
  }
}

TEST(SyncMark, UnknownOpFailsAndMissingRowsAreNoError) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  lib.add_meme_with_file({.id = "m1"});
  lib.add_member("s1", "m1", 0);
  // Op names are matched exactly: another case, an empty name, a shortened name and a trailing
  // space are all refused.
  for (const char* op : {"Added", "", "add", "clean "}) {
    SCOPED_TRACE(op);
    auto st = mark_shared_item(lib.state(), "s1", "m1", op);
    ASSERT_THAT(st, ErrorIs("unknown op"));
  }
  // A refused op leaves the row as it was, still waiting with synced 0.
  EXPECT_EQ(lib.count("SELECT synced FROM binder_memes WHERE meme_id = 'm1'"), 0);
  // Marking a pair or meme that has no row succeeds, so a mark for something already gone does no
  // harm.
  EXPECT_THAT(mark_shared_item(lib.state(), "s1", "nobody", "added"), IsOk());
  EXPECT_THAT(mark_shared_item(lib.state(), "", "nobody", "clean"), IsOk());
}

TEST(MissingShas, ReportsAbsentWellFormedPairsInOrder) {
  TempLibrary lib;
  const std::string have = lib.add_blob("present", "png");
  const std::string a = sha256_hex("a"), b = sha256_hex("b");
  std::string upper = a;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Answers follow request order and repeats stay: a is missing, have.png is present, have.gif is
  // missing because the extension is part of the file's identity, and the second a is reported
  // again. The bad extensions "../x" and "", the upper-case digest and the short "abc" are dropped
  // silently, while "MP4" passes as an extension. That leaves a, have, a, b.
  const std::vector<std::pair<std::string, std::string>> req = {
      {a, "png"}, {have, "png"}, {have, "gif"}, {b, "../x"}, {upper, "png"},
      {"abc", "png"}, {b, ""}, {a, "png"}, {b, "MP4"},
  };
  EXPECT_EQ(missing_shas(lib.media_dir(), req), (std::vector<std::string>{a, have, a, b}));
  EXPECT_TRUE(missing_shas(lib.media_dir(), {}).empty());
}

TEST(StoreBlob, ChecksBeforeWriting) {
  const std::string body = "picture bytes";
  const std::string sha = sha256_hex(body);
  std::string upper = sha;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* label;
    std::string body;
    std::optional<std::string> sha, ext;
    const char* error;  // nullptr: success
  };
  // The rows also fix which error wins. A missing digest is reported before a missing extension,
  // and a wrong digest before a malformed extension. A malformed extension gets the same message
  // as an absent one. The digest comparison is exact, so the right digest in upper case fails, and
  // an empty body is accepted when the digest is that of no bytes.
  const Case cases[] = {
      {"ok", body, sha, "png", nullptr},
      {"missing sha", body, std::nullopt, "png", "missing sha"},
      {"missing ext", body, sha, std::nullopt, "missing ext"},
      {"both missing", body, std::nullopt, std::nullopt, "missing sha"},
      {"digest mismatch", body, sha256_hex("other"), "png", kChecksumMessage},
      {"upper-case digest", body, upper, "png", kChecksumMessage},
      {"short digest", body, sha.substr(1), "png", kChecksumMessage},
      {"separator in ext", body, sha, "png/..", "missing ext"},
      {"dot in ext", body, sha, "tar.gz", "missing ext"},
      {"mismatch before ext", body, sha256_hex("x"), "../../x", kChecksumMessage},
      {"empty body of the empty digest", "", sha256_hex(""), "bin", nullptr},
      {"empty body otherwise", "", sha, "png", kChecksumMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempLibrary lib;
    auto st = store_blob(lib.media_dir(), c.body, c.sha, c.ext);
    // Only regular files are counted, at any depth, so a subfolder does not matter but a leftover
    // partial file does.
    size_t files = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(lib.media_dir());
         it != std::filesystem::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) ++files;
    if (c.error == nullptr) {
      ASSERT_THAT(st, IsOk());
      const auto path = media_path(lib.media_dir(), *c.sha, *c.ext);
      EXPECT_EQ(test::read_file(path), c.body);
      EXPECT_EQ(files, 1u);  // no ".part" left behind
    } else {
      ASSERT_THAT(st, ErrorIs(c.error));
      // A refused body must leave no file at all, not even a temporary one.
      EXPECT_EQ(files, 0u);
    }
  }
}

TEST(StoreBlob, ReplacesAPresentFileAndReportsWriteFailures) {
  TempLibrary lib;
  const std::string body = "same bytes";
  const std::string sha = sha256_hex(body);
  ASSERT_THAT(store_blob(lib.media_dir(), body, sha, "gif"), IsOk());
  // The second call finds the target already in place and still has to succeed with the content
  // intact.
  ASSERT_THAT(store_blob(lib.media_dir(), body, sha, "gif"), IsOk());
  EXPECT_EQ(test::read_file(media_path(lib.media_dir(), sha, "gif")), body);

  // A media folder that cannot hold the subfolder: a plain file in its place.
  test::TempDir other;
  test::write_file(other.path() / "media", "not a folder");
  // No folder can be created below a plain file, so the write fails whatever rights the test runs
  // with. The message is only required to be non-empty.
  auto st = store_blob(other.path() / "media", body, sha, "gif");
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(st.error().empty());
}

}  // namespace
}  // namespace quip::sync
