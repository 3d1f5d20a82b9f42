// One page of the own-library feed merged into a real temporary library: the binder and meme
// tables, the merges both ways, and rollback on a fault injected at the k-th record.
#include "sync/own_apply.h"

#include <gtest/gtest.h>

#include <map>

#include "store/media_path.h"
#include "sync/placeholders.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::IsOk;

namespace quip::sync {
namespace {

using test::MemeSpec;
using test::TempLibrary;

// The values differ from those the tests give local binders (position 4, created_at 1234), so a
// check can tell whose field a row holds.
InBinder in_binder(const std::string& id, const std::string& name, bool deleted = false) {
  InBinder b;
  b.id = id;
  b.name = name;
  b.emoji = "E";
  b.position = 4;
  b.created_at = 1234;
  b.deleted = deleted;
  return b;
}

// bytes is 99 where the fixture's own memes have 10, which shows whether a row took the incoming
// file details. The tags are given raw and are expected back as "in-tag" and "two".
InMeme in_meme(const std::string& id, const std::string& sha, bool deleted = false) {
  InMeme m;
  m.id = id;
  m.file = {.sha256 = sha, .kind = MemeKind::Image, .mime = "image/png", .ext = "png", .bytes = 99,
      .width = 3, .height = 4};
  m.created_at = 777;
  m.deleted = deleted;
  m.data.title = "In title";
  m.data.slug = "in-slug";
  m.data.tags = {"In Tag", "#two"};
  return m;
}

// The default cursor 41 is what MemeTable looks for after each page.
Result<uint64_t> apply(TempLibrary& lib, const std::vector<InBinder>& binders,
                       const std::vector<InMeme>& memes, int64_t cursor = 41) {
  return apply_library_page(lib.state(), binders, memes, cursor);
}

std::optional<std::string> cursor_text(TempLibrary& lib) {
  return lib.text("SELECT value FROM settings WHERE key = 'libraryCursor'");
}

// A page without records still moves the cursor, and a negative one is stored as it is.
TEST(LibraryApply, EmptyPageStoresTheCursor) {
  TempLibrary lib;
  auto n = apply(lib, {}, {}, -3);
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(cursor_text(lib), "-3");
  // The table must be empty again after a page. The fault test below makes the same check and then
  // shows that a local edit raises its mark.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM temp.lib_quiet"), 0);
}

// The rules for a binder known by id: a shared one is never touched, a private one takes an update
// only without local changes, and a deletion wins even over local changes. That last rule differs
// from memes, where local changes survive a deletion. Deleting an absent binder counts as nothing
// done.
TEST(LibraryApply, BinderTable) {
  struct Case {
    const char* label;
    std::optional<bool> local_shared;  // nullopt: no local row
    int64_t local_dirty;
    bool deleted;
    uint64_t count;
    bool row_after;
    std::string name_after;
  };
  const Case cases[] = {
      {"shared, update", true, 0, false, 0, true, "Local"},
      {"shared, delete", true, 0, true, 0, true, "Local"},
      {"private, delete despite local changes", false, 3, true, 1, false, ""},
      {"private with local changes", false, 2, false, 0, true, "Local"},
      {"private, update", false, 0, false, 1, true, "Incoming"},
      {"absent, delete", std::nullopt, 0, true, 0, false, ""},
      {"absent, insert", std::nullopt, 0, false, 1, true, "Incoming"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempLibrary lib;
    if (c.local_shared) {
      add_binder(lib, {.id = "b1", .name = "Local", .shared = *c.local_shared,
                       .position = 9, .created_at = 7, .lib_dirty = c.local_dirty});
      // Gives the binder a member, so the deletion case has a membership row that must go with it.
      lib.add_meme_with_file({.id = "m", .binders = {"b1"}});
    }
    auto n = apply(lib, {in_binder("b1", "Incoming", c.deleted)}, {});
    ASSERT_THAT(n, IsOk());
    EXPECT_EQ(*n, c.count);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binders WHERE id = 'b1'"), c.row_after ? 1 : 0);
    if (c.row_after) {
      EXPECT_EQ(*lib.text("SELECT name FROM binders WHERE id = 'b1'"), c.name_after);
    }
    if (c.local_shared && !c.row_after) {
      EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binder_memes WHERE binder_id = 'b1'"), 0);
    }
    // Nothing the page wrote raised a mark or queued a removal by itself.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM lib_removals"), 0);
  }
}

TEST(LibraryApply, InsertedAndUpdatedBindersCarryIncomingFields) {
  TempLibrary lib;
  add_binder(lib, {.id = "old", .name = "Before", .shared = false, .position = 1, .created_at = 7, .lib_dirty = 0});
  // 55 differs from both the set-up's 7 and the incoming 1234, so the check below proves that an
  // update keeps the local creation time. A new binder takes the incoming one.
  lib.exec("UPDATE binders SET created_at = 55 WHERE id = 'old'");
  auto n = apply(lib, {in_binder("new", "Fresh"), in_binder("old", "After")}, {});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binders WHERE id = 'new' AND name = 'Fresh' AND emoji = 'E' "
                      "AND shared = 0 AND owner_id IS NULL AND invite_code IS NULL AND members = '[]' "
                      "AND cursor = 0 AND position = 4 AND created_at = 1234 AND lib_dirty = 0"), 1);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binders WHERE id = 'old' AND name = 'After' AND emoji = 'E' "
                      "AND position = 4 AND created_at = 55 AND lib_dirty = 0"), 1);
}

// Names match without regard to case, and the smaller id wins: "a-in" sorts before "m-local", so
// the local binder moves to the incoming id. It keeps its own name "Cats" and position 7, not
// "CATS" and 4. The count of 2 is this merge plus the plain insert of "dogs-in".
TEST(LibraryApply, BinderNameMergeIncomingIdSmaller) {
  TempLibrary lib;
  add_binder(lib, {.id = "m-local", .name = "Cats", .shared = false, .position = 7, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "shared", .name = "Dogs", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  lib.add_meme_with_file({.id = "own", .binders = {"m-local"}, .lib_dirty = 0});
  lib.add_meme_with_file({.id = "theirs", .owner = "acct", .binders = {"m-local"}, .lib_dirty = 0});
  auto n = apply(lib, {in_binder("a-in", "CATS"), in_binder("dogs-in", "Dogs")}, {});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binders WHERE id = 'm-local'"), 0);
  // The mark makes the binder go up under its new id, and the old id is queued as a removal below.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binders WHERE id = 'a-in' AND name = 'Cats' AND position = 7 "
                      "AND lib_dirty = 1"), 1);
  // Both memberships follow the binder to its new id, whoever owns the meme.
  EXPECT_EQ(lib.texts("SELECT meme_id FROM binder_memes WHERE binder_id = 'a-in' ORDER BY meme_id"),
            (std::vector<std::string>{"own", "theirs"}));
  EXPECT_EQ(lib.texts("SELECT kind || ':' || id FROM lib_removals"), std::vector<std::string>{"binder:m-local"});
  // Other computers learn the new membership from the own meme's next upload.
  EXPECT_EQ(lib.lib_dirty("own"), 1);
  // This meme has an owner, so its move raises no mark.
  EXPECT_EQ(lib.lib_dirty("theirs"), 0);
  // A shared binder's name is no duplicate.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binders WHERE id = 'dogs-in'"), 1);
}

// The other direction: "a-local" sorts before "z-in", so the local binder stays. The incoming id
// never gets a row here but is queued as a removal, and the survivor is marked for upload.
TEST(LibraryApply, BinderNameMergeLocalIdSmaller) {
  TempLibrary lib;
  add_binder(lib, {.id = "a-local", .name = "Cats", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  auto n = apply(lib, {in_binder("z-in", "cats")}, {});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binders WHERE id = 'z-in'"), 0);
  EXPECT_EQ(lib.count("SELECT lib_dirty FROM binders WHERE id = 'a-local'"), 1);
  EXPECT_EQ(lib.texts("SELECT kind || ':' || id FROM lib_removals"), std::vector<std::string>{"binder:z-in"});
}

// The rules for a single record. Memes with an owner are never changed, and local changes hold
// against updates and deletions alike. An update or insert also needs the file to be present, and
// an extension with a path separator is refused. A record that is passed by is no error: the call
// succeeds with count 0.
TEST(LibraryApply, MemeTable) {
  struct Case {
    const char* label;
    bool known;
    std::optional<std::string> owner;
    int64_t local_dirty;
    bool deleted;
    bool blob;           // the incoming file is present
    std::string ext;     // the incoming extension
    uint64_t count;
    bool row_after;
    bool took_incoming;  // the row holds the incoming title
  };
  const Case cases[] = {
      {"own, deleted", true, std::nullopt, 0, true, true, "png", 1, false, false},
      {"own, deleted with local changes", true, std::nullopt, 2, true, true, "png", 0, true, false},
      {"theirs, deleted", true, "acct", 0, true, true, "png", 0, true, false},
      {"unknown, deleted", false, std::nullopt, 0, true, true, "png", 0, false, false},
      {"own, update", true, std::nullopt, 0, false, true, "png", 1, true, true},
      {"own, update with local changes", true, std::nullopt, 1, false, true, "png", 0, true, false},
      {"own, update with blob absent", true, std::nullopt, 0, false, false, "png", 0, true, false},
      {"theirs, update", true, "acct", 0, false, true, "png", 0, true, false},
      {"new, blob present", false, std::nullopt, 0, false, true, "png", 1, true, true},
      {"new, blob absent", false, std::nullopt, 0, false, false, "png", 0, false, false},
      {"new, separator in ext", false, std::nullopt, 0, false, true, "png/x", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempLibrary lib;
    // The second digest is a valid one for which no file exists.
    std::string sha = c.blob ? lib.add_blob("incoming bytes") : sha256_hex("never stored");
    if (c.known) {
      // The local meme uses the same digest only when the file exists, else its own file.
      lib.add_meme_with_file({.id = "m", .sha256 = c.blob ? sha : "", .owner = c.owner, .title = "Local",
                    .lib_dirty = c.local_dirty});
    }
    InMeme m = in_meme("m", sha, c.deleted);
    m.file.ext = c.ext;
    auto n = apply(lib, {}, {m});
    ASSERT_THAT(n, IsOk());
    EXPECT_EQ(*n, c.count);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'm'"), c.row_after ? 1 : 0);
    if (c.row_after) {
      EXPECT_EQ(*lib.text("SELECT title FROM memes WHERE id = 'm'"), c.took_incoming ? "In title" : "Local");
    }
    if (c.took_incoming) {
      // Taking an incoming record is not a local change. A mark here would send the same data
      // straight back.
      EXPECT_EQ(lib.lib_dirty("m"), 0);
      EXPECT_EQ(lib.texts("SELECT tag FROM tags WHERE meme_id = 'm' ORDER BY tag"),
                (std::vector<std::string>{"in-tag", "two"}));
    }
    // The cursor moves on even when the record was passed by.
    EXPECT_EQ(cursor_text(lib), "41");
    // A deletion that came from the feed must not be queued as a removal of this computer.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM lib_removals"), 0);
  }
}

// Two deletions in one page: "m" has no local changes and goes with its file and thumbnail, while
// "k" has one and keeps both row and file.
TEST(LibraryApply, DeletedOwnMemeTakesItsUnusedFile) {
  TempLibrary lib;
  const std::string sha = lib.add_meme_with_file({.id = "m", .lib_dirty = 0});
  lib.add_thumb(sha);
  const std::string kept = lib.add_meme_with_file({.id = "k", .lib_dirty = 1});
  ASSERT_THAT(apply(lib, {}, {in_meme("m", sha, true), in_meme("k", kept, true)}), IsOk());
  EXPECT_FALSE(lib.blob_exists(sha));
  EXPECT_FALSE(lib.thumb_exists(sha));
  EXPECT_TRUE(lib.blob_exists(kept));
}

// Pages of deletions check the project documents once per page: every file a project names at
// that moment stays, whatever the projects did between the pages.
TEST(LibraryApply, DeletedMemesKeepTheFilesProjectsNameAcrossPages) {
  TempLibrary lib;
  std::map<std::string, std::string> sha;
  for (const char* id : {"a", "b", "c", "d", "e"}) sha[id] = lib.add_meme_with_file({.id = id, .lib_dirty = 0});
  lib.add_project("p1", "", "{\"src\":\"" + sha["a"] + ".png\"}", 1, 1);
  lib.add_project("p2", "", "{\"src\":\"" + sha["b"] + ".png\"}", 1, 1);
  // The meme goes, but p1 names its file in its document, so the file stays.
  ASSERT_THAT(apply(lib, {}, {in_meme("a", sha["a"], true)}), IsOk());
  EXPECT_TRUE(lib.blob_exists(sha["a"]));

  // Between the pages: p2 moves to c's file, p3 names d in its saved copy, p4 names e and is
  // deleted again.
  lib.exec("UPDATE projects SET doc = '{\"src\":\"" + sha["c"] + "\"}' WHERE id = 'p2'");
  lib.add_project("p3", "", "{}", 1, 1, "{\"src\":\"" + sha["d"] + "\"}");
  lib.add_project("p4", "", "[\"" + sha["e"] + "\"]", 1, 1);
  lib.exec("DELETE FROM projects WHERE id = 'p4'");
  ASSERT_THAT(apply(lib, {}, {in_meme("b", sha["b"], true), in_meme("c", sha["c"], true),
                              in_meme("d", sha["d"], true), in_meme("e", sha["e"], true)}), IsOk());
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes"), 0);
  // At the second page p2 no longer names b's file and p4 is gone, so b's and e's files are free.
  // c's is named by p2's new document and d's by p3's saved copy alone. A list of named files kept
  // from the first page would get b and c wrong.
  EXPECT_FALSE(lib.blob_exists(sha["b"]));
  EXPECT_TRUE(lib.blob_exists(sha["c"]));
  EXPECT_TRUE(lib.blob_exists(sha["d"]));
  EXPECT_FALSE(lib.blob_exists(sha["e"]));
  EXPECT_TRUE(lib.blob_exists(sha["a"]));
}

// An update with an unchanged digest replaces the shared data but leaves what belongs to this
// computer or to the file: use_count, suggestion and bytes.
TEST(LibraryApply, UpdateRules) {
  TempLibrary lib;
  add_binder(lib, {.id = "p1", .name = "One", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "p2", .name = "Two", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "sh", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_meme_with_file({.id = "gif", .binders = {"p1", "sh"}, .lib_dirty = 0});
  // None of these values come with the page, so they show what an update leaves alone. The kind is
  // gif while the incoming record says image.
  lib.exec("UPDATE memes SET kind = 'gif', use_count = 5, suggestion = 'sug' WHERE id = 'gif'");
  lib.exec("UPDATE memes SET lib_dirty = 0");  // the set-up's own edits are not local changes
  const std::string sha2 = lib.add_meme_with_file({.id = "img", .lib_dirty = 0});
  InMeme a = in_meme("gif", sha);
  a.data.binders = {"p2", "unknown", "sh"};
  a.data.favorite = true;
  a.data.found_text = "words";
  a.data.source_url = "https://s";
  a.data.template_ = "{\"t\":2}";
  // The parent is itself a record later in the same page.
  a.data.parent_id = "img";
  InMeme b = in_meme("img", sha2);
  b.file.kind = MemeKind::Sticker;
  auto n = apply(lib, {}, {a, b});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 2u);
  // An incoming image does not turn a local gif into an image as long as the digest is the same.
  // The line below shows that a sticker does replace the local kind.
  EXPECT_EQ(*lib.text("SELECT kind FROM memes WHERE id = 'gif'"), "gif");
  EXPECT_EQ(*lib.text("SELECT kind FROM memes WHERE id = 'img'"), "sticker");
  // bytes stays at the fixture's 10 although the record says 99, because the file did not change.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'gif' AND favorite = 1 AND found_text = 'words' "
                      "AND source_url = 'https://s' AND template = '{\"t\":2}' AND parent_id = 'img' "
                      "AND use_count = 5 AND suggestion = 'sug' AND bytes = 10"), 1);
  // p1 goes because the record does not list it, p2 is added and the unknown binder is ignored.
  // The membership in the shared binder stays.
  EXPECT_EQ(lib.texts("SELECT binder_id FROM binder_memes WHERE meme_id = 'gif' ORDER BY binder_id"),
            (std::vector<std::string>{"p2", "sh"}));
}

// Both memes move to the same new file. The old file of "a" has no user left and goes; that of "b"
// is still used by "b-twin" and stays.
TEST(LibraryApply, NewDigestReplacesMediaAndFreesTheOldFileOnlyWhenUnused) {
  TempLibrary lib;
  const std::string old_a = lib.add_meme_with_file({.id = "a", .lib_dirty = 0});
  const std::string old_b = lib.add_meme_with_file({.id = "b", .lib_dirty = 0});
  lib.add_meme_with_file({.id = "b-twin", .sha256 = old_b, .lib_dirty = 0});
  const std::string fresh = lib.add_blob("fresh media", "webp");
  InMeme a = in_meme("a", fresh);
  a.file.ext = "webp";
  a.file.kind = MemeKind::Gif;
  InMeme b = a;
  b.id = "b";
  auto n = apply(lib, {}, {a, b});
  ASSERT_THAT(n, IsOk());
  // With a new digest the row takes the incoming extension, kind and bytes. Both rows remain
  // although they now share digest and template, since only unknown ids are checked for
  // duplicates.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE sha256 = '" + fresh + "' AND ext = 'webp' AND kind = 'gif' AND bytes = 99"), 2);
  EXPECT_FALSE(lib.blob_exists(old_a));
  EXPECT_TRUE(lib.blob_exists(old_b));
}

TEST(LibraryApply, InsertCarriesDataMembershipsAndLayers) {
  TempLibrary lib;
  add_binder(lib, {.id = "p1", .name = "One", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_blob("new meme");
  InMeme m = in_meme("n", sha);
  m.data.favorite = true;
  m.data.found_text = "found";
  // The same binder twice must give one membership, not a failed insert.
  m.data.binders = {"p1", "p1"};
  // The layers arrive with {{media}} in place of a folder, as each computer keeps its media
  // elsewhere. The insert puts this library's own path there.
  m.data.layers = Layers{"proj-1", "Layered", "{\"src\":\"{{media}}/" + sha.substr(0, 2) + "/" + sha + ".png\"}"};
  auto n = apply(lib, {}, {m});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'n' AND favorite = 1 AND found_text = 'found' "
                      "AND lib_dirty = 0 AND created_at = 777 AND updated_at = 777 AND owner_id IS NULL"), 1);
  // synced is 1 because the membership came from the feed.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binder_memes WHERE meme_id = 'n' AND binder_id = 'p1' AND synced = 1"), 1);
  // The path lands inside a JSON string, so it has to be escaped the same way before comparing.
  const std::string local = json_escape_path(media_path(lib.media_dir(), sha, "png").string());
  EXPECT_EQ(*lib.text("SELECT doc FROM projects WHERE id = 'proj-1' AND meme_id = 'n' AND unsaved = 0"),
            "{\"src\":\"" + local + "\"}");
  // Saved copy and document are equal and unsaved is 0, so the project opens without pending
  // changes.
  EXPECT_EQ(*lib.text("SELECT saved_doc FROM projects WHERE id = 'proj-1'"), "{\"src\":\"" + local + "\"}");
}

// Memes are duplicates only when both digest and template match. Null equals null but no other
// template, so an editable meme is not folded into a plain one.
TEST(LibraryApply, DuplicateTemplateRules) {
  struct Case {
    const char* label;
    std::optional<std::string> local_template, incoming_template;
    bool merged;
  };
  const Case cases[] = {
      {"both null", std::nullopt, std::nullopt, true},
      {"same template", "{\"a\":1}", "{\"a\":1}", true},
      {"local null", std::nullopt, "{\"a\":1}", false},
      {"incoming null", "{\"a\":1}", std::nullopt, false},
      {"different", "{\"a\":1}", "{\"a\":2}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempLibrary lib;
    const std::string sha = lib.add_meme_with_file({.id = "zz-local", .template_ = c.local_template, .lib_dirty = 0});
    InMeme m = in_meme("aa-in", sha);
    m.data.template_ = c.incoming_template;
    auto n = apply(lib, {}, {m});
    ASSERT_THAT(n, IsOk());
    // One in each case, since a merge and an insert both count as one record applied.
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes"), c.merged ? 1 : 2);
  }
}

// "a-in" sorts before "m-local", so the local row takes the incoming id and everything that
// pointed to the old id must follow: tags, binders, the project and the child's parent_id. The
// title "Kept" stays because it is not empty, while the empty slug is filled with "in-slug".
TEST(LibraryApply, MergeIncomingIdSmallerReKeysTheLocalMeme) {
  TempLibrary lib;
  add_binder(lib, {.id = "p1", .name = "One", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "p2", .name = "Two", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_meme_with_file({.id = "m-local", .title = "Kept", .slug = "",
                                        .tags = {"local"}, .binders = {"p1"}, .lib_dirty = 0});
  lib.add_meme_with_file({.id = "child", .lib_dirty = 0});
  lib.exec("UPDATE memes SET parent_id = 'm-local' WHERE id = 'child'");
  lib.add_project("pr", "m-local", "DOC", 1, 0);
  lib.exec("UPDATE memes SET lib_dirty = 0");  // the set-up's own edits are not local changes
  InMeme m = in_meme("a-in", sha);
  m.data.title = "Other";
  m.data.slug = "in-slug";
  m.data.found_text = "found";
  m.data.source_url = "https://src";
  m.data.favorite = true;
  m.data.binders = {"p2"};
  auto n = apply(lib, {}, {m});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'm-local'"), 0);
  // lib_dirty is exactly 1: the many writes of a merge leave a single mark.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'a-in' AND title = 'Kept' AND slug = 'in-slug' "
                      "AND found_text = 'found' AND source_url = 'https://src' AND favorite = 1 AND lib_dirty = 1"), 1);
  // The union of both sides: "local" from here, the two others from the record in normalised form.
  EXPECT_EQ(lib.texts("SELECT tag FROM tags WHERE meme_id = 'a-in' ORDER BY tag"),
            (std::vector<std::string>{"in-tag", "local", "two"}));
  EXPECT_EQ(lib.texts("SELECT binder_id FROM binder_memes WHERE meme_id = 'a-in' ORDER BY binder_id"),
            (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(*lib.text("SELECT meme_id FROM projects WHERE id = 'pr'"), "a-in");
  EXPECT_EQ(*lib.text("SELECT parent_id FROM memes WHERE id = 'child'"), "a-in");
  // The old id is queued so that it is removed elsewhere too.
  EXPECT_EQ(lib.texts("SELECT kind || ':' || id FROM lib_removals"), std::vector<std::string>{"meme:m-local"});
  EXPECT_TRUE(lib.blob_exists(sha));
}

// "a-local" sorts before "z-in", so the row keeps its id and only its gaps are filled.
TEST(LibraryApply, MergeLocalIdSmallerKeepsTheLocalMeme) {
  TempLibrary lib;
  const std::string sha = lib.add_meme_with_file({.id = "a-local", .title = "", .lib_dirty = 0});
  // Empty found_text counts as missing and is filled by the merge. favorite is 1 here and false in
  // the record, and must stay 1: a merge never takes the mark away.
  lib.exec("UPDATE memes SET favorite = 1, found_text = '' WHERE id = 'a-local'");
  // Clears the mark, so the 1 checked below can only come from the merge.
  lib.exec("UPDATE memes SET lib_dirty = 0");
  InMeme m = in_meme("z-in", sha);
  m.data.found_text = "incoming words";
  m.data.favorite = false;
  auto n = apply(lib, {}, {m});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes"), 1);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM memes WHERE id = 'a-local' AND title = 'In title' AND favorite = 1 "
                      "AND found_text = 'incoming words' AND lib_dirty = 1"), 1);
  EXPECT_EQ(lib.texts("SELECT kind || ':' || id FROM lib_removals"), std::vector<std::string>{"meme:z-in"});
}

// The exception to the smaller id: "a-in" would win, but the local meme is in a shared binder,
// where other people know it by its id. It keeps the id, and the incoming one is queued as a
// removal instead.
TEST(LibraryApply, MergeNeverReKeysAMemeOfASharedBinder) {
  TempLibrary lib;
  add_binder(lib, {.id = "sh", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib.add_meme_with_file({.id = "m-local", .binders = {"sh"}, .lib_dirty = 0});
  auto n = apply(lib, {}, {in_meme("a-in", sha)});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(lib.texts("SELECT id FROM memes"), std::vector<std::string>{"m-local"});
  EXPECT_EQ(lib.texts("SELECT kind || ':' || id FROM lib_removals"), std::vector<std::string>{"meme:a-in"});
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM binder_memes WHERE meme_id = 'm-local'"), 1);
}

// Layers are never combined. A survivor with a project keeps it, and one without takes the
// incoming project under its own id.
TEST(LibraryApply, MergeAdoptsIncomingLayersOnlyWhenTheSurvivorHasNone) {
  for (bool has_layers : {false, true}) {
    SCOPED_TRACE(has_layers);
    TempLibrary lib;
    const std::string sha = lib.add_meme_with_file({.id = "a-local", .lib_dirty = 0});
    if (has_layers) lib.add_project("mine", "a-local", "MINE", 1, 0);
    InMeme m = in_meme("z-in", sha);
    m.data.layers = Layers{"their-proj", "Theirs", "THEIRS"};
    ASSERT_THAT(apply(lib, {}, {m}), IsOk());
    EXPECT_EQ(lib.texts("SELECT doc FROM projects WHERE meme_id = 'a-local'"),
              std::vector<std::string>{has_layers ? "MINE" : "THEIRS"});
  }
}

// The second record meets the row that the first one just inserted. "a-second" is smaller, so the
// row moves to that id and "m-first" is queued as a removal. Both records count, and the survivor
// is marked although it came from the feed, because it is now a merged meme.
TEST(LibraryApply, TwoDuplicatesInOnePage) {
  TempLibrary lib;
  const std::string sha = lib.add_blob("shared digest");
  auto n = apply(lib, {}, {in_meme("m-first", sha), in_meme("a-second", sha)});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(lib.texts("SELECT id FROM memes"), std::vector<std::string>{"a-second"});
  EXPECT_EQ(lib.texts("SELECT kind || ':' || id FROM lib_removals"), std::vector<std::string>{"meme:m-first"});
  EXPECT_EQ(lib.lib_dirty("a-second"), 1);
}

// The first record frees the digest and the second uses it again. Were the file removed at once,
// "new" would find no file and be passed by, so removal has to wait for the end of the page.
TEST(LibraryApply, DigestRemovedAndReusedInOnePageKeepsTheFile) {
  TempLibrary lib;
  const std::string sha = lib.add_meme_with_file({.id = "old", .lib_dirty = 0});
  auto n = apply(lib, {}, {in_meme("old", sha, true), in_meme("new", sha)});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(lib.texts("SELECT id FROM memes"), std::vector<std::string>{"new"});
  EXPECT_TRUE(lib.blob_exists(sha));
}

// Makes the k-th write of one kind fail and checks that the whole page is undone: rows, cursor,
// queued removals and files. Each run starts from a fresh library.
TEST(LibraryApply, FaultAtTheKthRecordLeavesNothing) {
  struct Fault { const char* table; const char* op; };
  const Fault faults[] = {{"memes", "INSERT"}, {"binders", "INSERT"}, {"tags", "INSERT"},
                          {"projects", "INSERT"}, {"settings", "INSERT"}, {"memes", "UPDATE"}};
  int failures = 0;
  for (const auto& f : faults) {
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE(std::string(f.table) + " " + f.op + " #" + std::to_string(k));
      TempLibrary lib;
      // The page brings cursor 6, so a 5 afterwards proves that the cursor was rolled back along
      // with the rows.
      lib.exec("INSERT INTO settings (key, value) VALUES ('libraryCursor', '5')");
      add_binder(lib, {.id = "p1", .name = "One", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
      const std::string gone = lib.add_meme_with_file({.id = "gone", .lib_dirty = 0});
      const std::string sha = lib.add_blob("page blob");
      // The deletion comes first, so a later failure has to bring back a row that was already
      // deleted.
      std::vector<InMeme> memes = {in_meme("gone", gone, true)};
      for (int i = 0; i < 3; ++i) {
        InMeme m = in_meme("n" + std::to_string(i), sha);
        // The three memes share one digest. Different templates keep them from being merged, so
        // the page really makes three inserts.
        m.data.template_ = "{\"i\":" + std::to_string(i) + "}";
        m.data.binders = {"p1"};
        m.data.layers = Layers{"", "L", "D"};
        memes.push_back(m);
      }
      lib.inject_fault(f.table, f.op, k);
      auto n = apply(lib, {in_binder("b-new", "New"), in_binder("b-new2", "New2")}, memes, 6);
      // Must come before the checks, as the edit of memes at the end could trip the fault itself.
      lib.clear_faults();
      if (n.ok()) {
        // Fewer writes of this kind than k: nothing failed.
        continue;
      }
      ++failures;
      // Makes sure the page failed for the injected reason and not for some mistake in the set-up.
      EXPECT_NE(n.error().find("injected fault"), std::string::npos) << n.error();
      EXPECT_EQ(cursor_text(lib), "5");
      EXPECT_EQ(lib.count("SELECT COUNT(*) FROM temp.lib_quiet"), 0);
      EXPECT_EQ(lib.texts("SELECT id FROM memes"), std::vector<std::string>{"gone"});
      EXPECT_EQ(lib.texts("SELECT id FROM binders"), std::vector<std::string>{"p1"});
      EXPECT_EQ(lib.count("SELECT COUNT(*) FROM projects"), 0);
      EXPECT_EQ(lib.count("SELECT COUNT(*) FROM lib_removals"), 0);
      // A removed file can't be rolled back, so files may go only once the page is certain to
      // stand.
      EXPECT_TRUE(lib.blob_exists(gone));
      // The triggers act again after the failed page.
      lib.exec("UPDATE memes SET title = 'edited' WHERE id = 'gone'");
      EXPECT_EQ(lib.lib_dirty("gone"), 1);
    }
  }
  // Six kinds of write with two positions give 12 runs, and at most two may end without a failure.
  // Otherwise the test could pass while the faults never struck.
  EXPECT_GE(failures, 10);
}

}  // namespace
}  // namespace quip::sync
