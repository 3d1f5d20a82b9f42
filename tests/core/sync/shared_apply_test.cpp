// One page of a shared binder merged into a real temporary library with the store's triggers.
#include "sync/shared_apply.h"

#include <gtest/gtest.h>

#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::IsOk;

namespace quip::sync {
namespace {

using test::MemeSpec;
using test::TempLibrary;

// A record as another account's service copy might hold it, with untidy title, slug and tags. They
// show where values are normalised: a new meme keeps the title as sent, a known one gets "Remote
// title" and "remote-slug", and "#cats" is stored as "cats".
RemoteMeme remote(const std::string& id, const std::string& sha, bool deleted = false) {
  RemoteMeme r;
  r.id = id;
  r.file = {.sha256 = sha, .kind = MemeKind::Image, .mime = "image/png", .ext = "png", .bytes = 42,
      .width = 10, .height = 20};
  r.title = "  Remote title ";
  r.slug = "Remote Slug!";
  r.source_url = "https://example.test/x";
  r.template_ = std::nullopt;
  r.tags = {"Funny", "#cats"};
  r.owner_id = "acct-b";
  r.owner_name = "Bea";
  r.created_at = 5000;
  r.deleted = deleted;
  return r;
}

// The local account is "acct-me", so a record with that owner is the user's own and one from
// remote() is not, unless a test changes it. The default cursor 9 differs from the values the
// tests store beforehand.
Result<uint64_t> apply(TempLibrary& lib, const std::vector<RemoteMeme>& page, int64_t cursor = 9,
                       const std::string& binder = "s1") {
  return apply_shared_binder_changes(lib.state(), binder, "acct-me", page, cursor);
}

// The cursor has to move even when there is nothing to merge, and storing it does not add to the
// count.
TEST(SharedApply, EmptyPageOnlyStoresTheCursor) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  auto n = apply(lib, {}, 77);
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(lib.count("SELECT cursor FROM binders WHERE id = 's1'"), 77);
}

// A deletion takes the meme out of this binder. The row goes too if another account owns it and no
// other binder, private or shared, holds it. The file and its thumbnail go after the row unless
// another meme or a project still uses the digest. The count is of memberships removed: a row that
// was in no binder is deleted with a count of 0.
TEST(SharedApply, DeletionMatrix) {
  struct Case {
    const char* label;
    bool known;
    std::optional<std::string> owner;
    std::vector<std::string> binders;   // local memberships besides none
    // A second meme row with the same sha256, which must keep the file after m1 is gone.
    bool other_meme_same_digest;
    // The digest appears only inside the text of a project's document, so the check for users of a
    // file must look there as well as in the meme rows.
    bool project_uses_digest;
    bool row_stays;
    bool file_stays;
    uint64_t count;
  };
  const Case cases[] = {
      {"unknown meme", false, "acct-b", {}, false, false, false, true, 0},
      {"other account, only here", true, "acct-b", {"s1"}, false, false, false, false, 1},
      {"other account, in no binder", true, "acct-b", {}, false, false, false, false, 0},
      {"other account, also private", true, "acct-b", {"s1", "p1"}, false, false, true, true, 1},
      {"other account, also shared", true, "acct-b", {"s1", "s2"}, false, false, true, true, 1},
      {"own meme", true, std::nullopt, {"s1"}, false, false, true, true, 1},
      {"digest used by another meme", true, "acct-b", {"s1"}, true, false, false, true, 1},
      {"digest used by a project", true, "acct-b", {"s1"}, false, true, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempLibrary lib;
    add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
    add_binder(lib, {.id = "s2", .name = "Other shared", .shared = true,
                     .position = 0, .created_at = 7, .lib_dirty = 0});
    add_binder(lib, {.id = "p1", .name = "Private", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
    // The file and thumbnail exist even when the meme is not known, so that case shows that
    // deleting an unknown id leaves files alone.
    const std::string sha = lib.add_blob("file of m1");
    lib.add_thumb(sha);
    if (c.known) lib.add_meme_with_file({.id = "m1", .sha256 = sha, .owner = c.owner, .binders = c.binders});
    if (c.other_meme_same_digest) lib.add_meme_with_file({.id = "m2", .sha256 = sha});
    // The project belongs to no meme, and its path is not in the media folder: finding the digest
    // in the document is enough to keep the file.
    if (c.project_uses_digest) lib.add_project("pr", "", "{\"src\":\"/x/" + sha + ".png\"}", 1, 1);
    lib.exec("INSERT INTO removals (binder_id, meme_id) VALUES ('s9', 'm1')");

    auto n = apply(lib, {remote("m1", sha, true)});
    ASSERT_THAT(n, IsOk());
    EXPECT_EQ(*n, c.count);
    // This comes to known and row_stays: an unknown meme has no row before the page and gets none
    // from a deletion.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'm1'"), (c.row_stays || !c.known) && c.known ? 1 : 0);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binder_memes WHERE binder_id = 's1' AND meme_id = 'm1'"), 0);
    EXPECT_EQ(lib.blob_exists(sha), c.file_stays);
    EXPECT_EQ(lib.thumb_exists(sha), c.file_stays);
    // A deleted row takes every queued removal of the meme with it.
    const bool deleted = c.known && !c.row_stays;
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM removals WHERE meme_id = 'm1' AND binder_id = 's9'"),
              deleted ? 0 : 1);
    // The cursor is stored in each case, including the one where the deletion had nothing to do.
    EXPECT_EQ(lib.count("SELECT cursor FROM binders WHERE id = 's1'"), 9);
  }
}

// Of five records two are inserted and three are skipped without failing the page, so one bad
// record does not hold up the rest. A new meme needs its file in the store already, since a row
// without it would have nothing to show.
TEST(SharedApply, NewMemesAreInsertedOrSkipped) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_blob("new file");
  RemoteMeme mine = remote("mine", sha);
  // An owner equal to the local account is stored as NULL, the mark of an own meme; the owner name
  // is left NULL as well.
  mine.owner_id = "acct-me";
  RemoteMeme theirs = remote("theirs", sha);
  RemoteMeme missing = remote("missing", sha256_hex("not stored"));
  RemoteMeme bad_ext = remote("bad-ext", sha);
  // The extension becomes part of a file name, so one with path parts is refused.
  bad_ext.file.ext = "../png";
  // Still 64 characters long, but "ZZ" is not hex, so it is the digits that are refused and not
  // the length.
  RemoteMeme bad_sha = remote("bad-sha", "ZZ" + sha.substr(2));

  auto n = apply(lib, {mine, theirs, missing, bad_ext, bad_sha});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(lib.texts("SELECT id FROM memes ORDER BY id"), (std::vector<std::string>{"mine", "theirs"}));
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'mine' AND owner_id IS NULL AND owner_name IS NULL"), 1);
  EXPECT_EQ(*lib.text("SELECT owner_name FROM memes WHERE id = 'theirs'"), "Bea");
  // Inserted as sent (no trimming), tags normalised, membership at the creation time.
  EXPECT_EQ(*lib.text("SELECT title FROM memes WHERE id = 'theirs'"), "  Remote title ");
  EXPECT_EQ(lib.texts("SELECT tag FROM tags WHERE meme_id = 'theirs' ORDER BY tag"),
            (std::vector<std::string>{"cats", "funny"}));
  EXPECT_EQ(lib.count("SELECT added_at FROM binder_memes WHERE meme_id = 'theirs'"), 5000);
  // The membership came from the service, so it must not wait as a local addition to be sent back.
  EXPECT_EQ(lib.count("SELECT synced FROM binder_memes WHERE meme_id = 'theirs'"), 1);
  EXPECT_EQ(lib.count("SELECT updated_at FROM memes WHERE id = 'theirs'"), 5000);
  EXPECT_EQ(lib.count("SELECT dirty FROM memes WHERE id = 'theirs'"), 0);
  // The user's own meme waits for the own-library outbox.
  EXPECT_GE(lib.lib_dirty("mine"), 1);
}

// Both memes are known and get the same incoming values. The clean one takes the metadata and the
// new media; the dirty one has edits not yet sent and keeps its title, tags and media. The
// membership is confirmed for both, as it does not depend on the meme's own fields.
TEST(SharedApply, KnownMemesTakeRemoteMetadataUnlessDirty) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string old_sha = lib.add_meme_with_file({.id = "clean", .owner = "acct-b", .title = "Old",
                                            .template_ = "{\"t\":1}", .tags = {"old"}, .binders = {"s1"}});
  const std::string dirty_sha = lib.add_meme_with_file({.id = "dirty", .owner = "acct-b", .title = "Mine",
                                              .tags = {"keep"}, .binders = {"s1"}, .dirty = true});
  // A pending local addition of the same pair counts as accepted.
  lib.exec("UPDATE binder_memes SET synced = 0 WHERE meme_id = 'dirty'");
  const std::string new_sha = lib.add_blob("the new media");

  RemoteMeme clean = remote("clean", new_sha);
  RemoteMeme dirty = remote("dirty", new_sha);
  auto n = apply(lib, {clean, dirty});
  ASSERT_THAT(n, IsOk());
  // Changed titles, slugs and tags add nothing to this number.
  EXPECT_EQ(*n, 3u);  // one replacement, two memberships
  EXPECT_EQ(*lib.text("SELECT sha256 FROM memes WHERE id = 'clean'"), new_sha);
  // A known meme gets the trimmed title and the tidied slug, while an inserted one keeps the title
  // as sent.
  EXPECT_EQ(*lib.text("SELECT title FROM memes WHERE id = 'clean'"), "Remote title");
  EXPECT_EQ(*lib.text("SELECT slug FROM memes WHERE id = 'clean'"), "remote-slug");
  // A template missing from the record clears the local one; it does not mean "no change".
  EXPECT_EQ(lib.count("SELECT template IS NULL FROM memes WHERE id = 'clean'"), 1);
  // A thumbnail reference made for the old media would show the wrong picture, so it is cleared
  // along with the replacement.
  EXPECT_EQ(lib.count("SELECT thumb IS NULL FROM memes WHERE id = 'clean'"), 1);
  EXPECT_FALSE(lib.blob_exists(old_sha));  // nothing uses the old file any more
  EXPECT_EQ(*lib.text("SELECT title FROM memes WHERE id = 'dirty'"), "Mine");
  EXPECT_EQ(*lib.text("SELECT sha256 FROM memes WHERE id = 'dirty'"), dirty_sha);
  EXPECT_EQ(lib.texts("SELECT tag FROM tags WHERE meme_id = 'dirty'"), std::vector<std::string>{"keep"});
  EXPECT_EQ(lib.count("SELECT synced FROM binder_memes WHERE meme_id = 'dirty'"), 1);
  // The existing row is updated in place: it keeps its time 5 and does not take the record's 5000.
  EXPECT_EQ(lib.count("SELECT added_at FROM binder_memes WHERE meme_id = 'dirty'"), 5);
  EXPECT_TRUE(lib.blob_exists(dirty_sha));
}

// A known meme is not skipped when the new file is absent, as a new one would be. It keeps the
// digest it has, so the row still points at a stored file, and takes the rest. The count is 1 for
// the membership, with nothing for the media.
TEST(SharedApply, MissingNewMediaKeepsOldMediaButTakesMetadata) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_meme_with_file({.id = "m", .owner = "acct-b", .binders = {"s1"}});
  RemoteMeme r = remote("m", sha256_hex("absent file"));
  r.template_ = "{\"boxes\":[]}";
  auto n = apply(lib, {r});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(*lib.text("SELECT sha256 FROM memes WHERE id = 'm'"), sha);
  EXPECT_EQ(*lib.text("SELECT template FROM memes WHERE id = 'm'"), "{\"boxes\":[]}");
  EXPECT_TRUE(lib.blob_exists(sha));
}

// The mark starts at 0, so a rise comes from the page. The tags already agree, which leaves the
// other columns as the reason: a change made in a shared binder must also reach the user's own
// library on the service.
TEST(SharedApply, OwnMemesAreMarkedForTheOwnLibraryAsLocalEdits) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_meme_with_file({.id = "own", .tags = {"a"}, .binders = {"s1"}, .lib_dirty = 0});
  RemoteMeme r = remote("own", sha);
  r.tags = {"a"};
  ASSERT_THAT(apply(lib, {r}), IsOk());
  EXPECT_GT(lib.lib_dirty("own"), 0);
}

// Incoming values have to be normalised before they are compared: "  Remote title " equals the
// stored "Remote title", and Funny, #cats is the same set as cats, funny. Writing equal values
// anyway would mark the meme, and each pull would then cause an upload.
TEST(SharedApply, AnUnchangedPageMarksNoOwnMeme) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_meme_with_file({.id = "own", .title = "Remote title", .slug = "remote-slug",
      .tags = {"cats", "funny"}, .binders = {"s1"}, .lib_dirty = 0});
  // The marker 11 would be replaced if the merge touched the row. Setting it must not itself count
  // as an edit, so the mark is checked to be 0 before the page is applied.
  lib.exec("UPDATE memes SET updated_at = 11 WHERE id = 'own'");
  ASSERT_EQ(lib.lib_dirty("own"), 0);
  // The same values as the service writes them: untrimmed, another case, tags in another order.
  RemoteMeme r = remote("own", sha);
  r.owner_id = "acct-me";
  // The second pass shows that the first left nothing behind that makes the same page look
  // different.
  for (int pass = 0; pass < 2; ++pass) {
    auto n = apply(lib, {r});
    ASSERT_THAT(n, IsOk());
    EXPECT_EQ(*n, 1u);  // the membership alone
  }
  EXPECT_EQ(lib.lib_dirty("own"), 0);
  EXPECT_EQ(lib.count("SELECT updated_at FROM memes WHERE id = 'own'"), 11);
  EXPECT_EQ(lib.texts("SELECT tag FROM tags WHERE meme_id = 'own' ORDER BY tag"),
            (std::vector<std::string>{"cats", "funny"}));
  // A page that does change a tag still marks it.
  r.tags = {"cats"};
  ASSERT_THAT(apply(lib, {r}), IsOk());
  EXPECT_GT(lib.lib_dirty("own"), 0);
}

// The result counts memberships confirmed, not rows changed: the second run adds no row and still
// returns 2. A caller cannot read a number above 0 as proof that something is new.
TEST(SharedApply, SamePageTwiceCountsBothTimes) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_blob("twice");
  const std::vector<RemoteMeme> page = {remote("a", sha), remote("b", sha)};
  auto first = apply(lib, page);
  auto second = apply(lib, page);
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(*first, 2u);
  EXPECT_EQ(*second, 2u);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes"), 2);
}

// The three new memes insert one membership each, so k picks which of them fails. With k = 3, the
// deletion and two full inserts come first and must be undone too.
TEST(SharedApply, FailureMidPageLeavesNothingBehind) {
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    TempLibrary lib;
    add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
    // 3 differs from the page's 9. If the cursor moved although the page was rolled back, the next
    // pull would start behind these changes and they would be lost.
    lib.exec("UPDATE binders SET cursor = 3 WHERE id = 's1'");
    const std::string gone_sha = lib.add_meme_with_file({.id = "gone", .owner = "acct-b", .binders = {"s1"}});
    const std::string sha = lib.add_blob("page file");
    lib.inject_fault("binder_memes", "INSERT", k);
    auto n = apply(lib, {remote("gone", gone_sha, true), remote("n1", sha), remote("n2", sha),
                         remote("n3", sha)});
    ASSERT_FALSE(n.ok());
    EXPECT_NE(n.error().find("injected fault"), std::string::npos) << n.error();
    lib.clear_faults();
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id LIKE 'n%'"), 0);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'gone'"), 1);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binder_memes WHERE meme_id = 'gone'"), 1);
    EXPECT_EQ(lib.count("SELECT cursor FROM binders WHERE id = 's1'"), 3);
    // A rollback cannot bring back a deleted file, so files may be removed only once the
    // transaction has been committed.
    EXPECT_TRUE(lib.blob_exists(gone_sha));
  }
}

// The membership needs an existing binder, and the foreign key enforces that. The error text is
// passed on to the caller, and no meme row is left without its binder.
TEST(SharedApply, UnknownBinderFailsWithTheDatabaseText) {
  TempLibrary lib;
  const std::string sha = lib.add_blob("x");
  auto n = apply(lib, {remote("a", sha)}, 1, "nope");
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().find("FOREIGN KEY"), std::string::npos) << n.error();
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes"), 0);
}

// The deletion leaves the digest without a user, and the next record takes it up again. Whether
// the file can go must therefore be decided after the whole page; removing it at the deletion
// would leave "new" without its file.
TEST(SharedApply, DigestFreedAndReusedInOnePageKeepsTheFile) {
  TempLibrary lib;
  add_binder(lib, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_meme_with_file({.id = "old", .owner = "acct-b", .binders = {"s1"}});
  auto n = apply(lib, {remote("old", sha, true), remote("new", sha)});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'new'"), 1);
  EXPECT_TRUE(lib.blob_exists(sha));
}

}  // namespace
}  // namespace quip::sync
