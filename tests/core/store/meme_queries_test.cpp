// Meme and tag queries on a temporary library.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "store/meme_queries.h"
#include "store/records.h"
#include "store/text_forms.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;
using quip::test::IsOkAndHolds;
using ::testing::_;
using ::testing::Optional;

namespace quip {
namespace {

using test::add_binder;
using test::add_meme;
using test::BinderSpec;
using test::MemeSpec;
using test::TempLibrary;

// The older meme is inserted first, so plain insertion order would give the reverse of what is
// expected; only sorting by creation time, 2000 before 1000, passes. The lock for the empty check
// is scoped so that it is released before add_binder and add_meme run, a pattern the other tests
// here keep as well.
TEST(MemeQueries, LoadMemesOnEmptyAndOrder) {
  TempLibrary lib;
  {
    auto lock = lib.db().lock();
    auto memes = load_memes(lib.db(), lib.media_dir());
    ASSERT_THAT(memes, IsOk());
    EXPECT_TRUE(memes->empty());
  }
  const std::string b = add_binder(lib);
  // The tags go in with mixed case and out of order, and come back in lower case and sorted. The
  // lower-casing has to come before the sort: as raw bytes "Zulu" would precede "zeta". The é of
  // "éclair" starts with byte 0xC3 in UTF-8, above the 0x7A of "z", which puts it last.
  const std::string old_id = add_meme(lib, MemeSpec().at(1000).with_tags({"zeta", "Alpha", "éclair", "Zulu"}));
  const std::string new_id = add_meme(lib, MemeSpec().at(2000).in_binders({b}));
  auto lock = lib.db().lock();
  auto memes = load_memes(lib.db(), lib.media_dir());
  ASSERT_THAT(memes, IsOk());
  ASSERT_EQ(memes->size(), 2u);
  EXPECT_EQ((*memes)[0].id, new_id) << "newest first";
  EXPECT_TRUE((*memes)[0].tags.empty());
  EXPECT_EQ((*memes)[0].binders, std::vector<std::string>{b});
  // Byte order, not locale: "alpha" < "zeta" < "zulu" < "éclair".
  EXPECT_EQ((*memes)[1].tags, (std::vector<std::string>{"alpha", "zeta", "zulu", "éclair"}));
  EXPECT_TRUE((*memes)[1].binders.empty());
  auto one = load_meme(lib.db(), lib.media_dir(), old_id);
  // Two layers are checked here: the load succeeded, and it found a meme. The lines below may
  // dereference twice only because this assertion stops the test otherwise.
  ASSERT_THAT(one, IsOkAndHolds(Optional(_)));
  EXPECT_EQ((*one)->tags, (*memes)[1].tags);
  // A media file lives in a folder named after the first two characters of its digest, so a digest
  // starting "ab" gives ab/ab….png below the media folder. The path is derived from the digest and
  // extension, which is why both loads need the media folder passed in.
  EXPECT_EQ((*one)->path, (lib.media_dir() / (*one)->file.sha256.substr(0, 2) /
                           ((*one)->file.sha256 + ".png")).string());
  // An unknown id is a successful load of nothing, not an error, so a caller has to look at the
  // status and at the optional separately.
  auto none = load_meme(lib.db(), lib.media_dir(), "missing");
  ASSERT_THAT(none, IsOk());
  EXPECT_FALSE(none->has_value());
}

// The whole-library load against the one-meme load of each meme in turn: the same records,
// tags and memberships, in the same order, and the list's text written into a buffer that
// already holds other text is that text followed by the list's own.
TEST(MemeQueries, LoadMemesMatchesLoadingEachMeme) {
  TempLibrary lib;
  std::vector<std::string> binders;
  for (int b = 0; b < 4; ++b) binders.push_back(add_binder(lib));
  // Since 7 and 30 share no factor, (i * 7) % 30 hits each value from 0 to 29 once. The creation
  // times 1000 to 1029 therefore have no ties, which makes newest first a complete order, and that
  // order differs from the order of insertion.
  for (int i = 0; i < 30; ++i) {
    MemeSpec spec = MemeSpec().at(1000 + (i * 7) % 30).with_content("meme " + std::to_string(i));
    spec.title = "Meme " + std::to_string(i);
    // A meme gets from zero to five tags. For i = 5 the numbers are 3, 6, 9, 1 and 4: the offsets
    // 0, 3, 6, 9 and 12 stay distinct modulo 11, so no meme is given the same tag twice, and the
    // tags arrive unsorted.
    for (int t = 0; t < i % 6; ++t) spec.tags.push_back("tag" + std::to_string((i * 5 + t * 3) % 11));
    for (int b = 0; b < 4; ++b) {
      // With i = 0 this picks binders 0 and 3, with i = 1 binder 2 and with i = 2 binder 1, after
      // which the pattern repeats. Memes with one membership and memes with two are thus both
      // covered.
      if ((i + b) % 3 == 0) spec.binders.push_back(binders[static_cast<size_t>(b)]);
    }
    add_meme(lib, spec);
  }
  auto lock = lib.db().lock();
  auto all = load_memes(lib.db(), lib.media_dir());
  ASSERT_THAT(all, IsOk());
  ASSERT_EQ(all->size(), 30u);
  for (size_t i = 0; i < all->size(); ++i) {
    // The first meme has no predecessor, and i - 1 on an unsigned zero would wrap round to a huge
    // index.
    if (i) { EXPECT_GE((*all)[i - 1].created_at, (*all)[i].created_at) << "newest first"; }
    auto one = load_meme(lib.db(), lib.media_dir(), (*all)[i].id);
    ASSERT_THAT(one, IsOkAndHolds(Optional(_)));
    // The vector is taken by value, so sorting works on a copy and leaves the loaded records as
    // they were.
    auto sorted = [](std::vector<std::string> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    // Memberships carry no order; everything else, tags included, is compared as written.
    Meme expected = **one, got = (*all)[i];
    expected.binders = sorted(expected.binders);
    got.binders = sorted(got.binders);
    // Comparing the written JSON covers each key the writer emits in one step, so a field that
    // only one of the two loads fills shows up here.
    EXPECT_EQ(write_meme_json(got), write_meme_json(expected)) << i;
  }
  std::string out = "{\"memes\":";
  append_memes_json(out, *all, 10);
  EXPECT_EQ(out, "{\"memes\":" + write_memes_json(*all));

  // Read in blocks: the same records in the same order, in blocks of the size asked for but the
  // last; a block's failure ends the read with it.
  for (size_t block_memes : {1u, 7u, 10u, 30u, 64u}) {
    SCOPED_TRACE(block_memes);
    std::vector<Meme> joined;
    std::vector<size_t> sizes;
    ASSERT_THAT(load_memes_in_blocks(lib.db(), lib.media_dir(), block_memes, [&](std::vector<Meme>& block) {
      sizes.push_back(block.size());
      // The callback gets the block by non-const reference and may move the records out of it. The
      // reader must therefore not depend on a block's contents once the callback has returned.
      for (Meme& m : block) joined.push_back(std::move(m));
      return ok_status();
    }), IsOk());
    EXPECT_EQ(write_memes_json(joined), write_memes_json(*all));
    // The bound is written as b + 1 < size rather than b < size - 1, which would wrap for an empty
    // list. The last block is left out because it may be shorter.
    for (size_t b = 0; b + 1 < sizes.size(); ++b) EXPECT_EQ(sizes[b], block_memes);
    // This is division rounded up. Blocks of 7 give (30 + 6) / 7 = 5, four full ones and one of 2.
    // Blocks of 10 give exactly 3 and blocks of 30 exactly 1, so an even split must not be
    // followed by an empty block.
    EXPECT_EQ(sizes.size(), (30 + block_memes - 1) / block_memes);
  }
  int blocks = 0;
  EXPECT_THAT(load_memes_in_blocks(lib.db(), lib.media_dir(), 4, [&](std::vector<Meme>&) {
    // Thirty memes in blocks of 4 would make eight calls. The second one fails, and its message
    // has to come back from the read unchanged.
    return ++blocks == 2 ? Status(error("The window went away.")) : ok_status();
  }), ErrorIs("The window went away."));
  // The count stays at 2 because no further block is handed on after a failure.
  EXPECT_EQ(blocks, 2);
}

// The callback is not run even once with an empty block, so work that has to happen for an empty
// library too cannot be placed inside it.
TEST(MemeQueries, AnEmptyLibraryReadInBlocksHandsOnNoBlock) {
  TempLibrary lib;
  auto lock = lib.db().lock();
  int blocks = 0;
  EXPECT_THAT(load_memes_in_blocks(lib.db(), lib.media_dir(), 5, [&](std::vector<Meme>&) {
    ++blocks;
    return ok_status();
  }), IsOk());
  EXPECT_EQ(blocks, 0);
}

// The value written is a blob, not a null: x'41' satisfies NOT NULL, and SQLite's text affinity
// does not convert blobs, so the update succeeds and the mismatch surfaces only on reading. The
// load must then fail as a whole and name the column, instead of skipping the row or returning an
// empty title.
TEST(MemeQueries, NullInNotNullColumnFailsTheLoad) {
  TempLibrary lib;
  add_meme(lib);
  auto lock = lib.db().lock();
  // Only a database changed from outside meets this: a typed column holding the wrong type.
  ASSERT_THAT(lib.db().exec("UPDATE memes SET title = x'41'"), IsOk());
  auto memes = load_memes(lib.db(), lib.media_dir());
  ASSERT_FALSE(memes.ok());
  EXPECT_NE(memes.error().find("name: title"), std::string::npos) << memes.error();
}

// One row of the patch table. An expectation left unset means that the field must keep its earlier
// value, while dirty is compared in every case and so defaults to false.
struct PatchCase {
  const char* name;
  MemePatch patch;
  std::string kind_before = "image";
  // Expectations.
  std::optional<std::string> title, slug, kind;
  std::optional<bool> favorite;
  // The outer optional tells whether a change is expected at all, the inner one the new value. An
  // outer value holding an empty inner one expects the template to be cleared.
  std::optional<std::optional<std::string>> template_;
  bool dirty = false;
  std::optional<std::vector<std::string>> tags;
  bool found_text_set = false;
};

TEST(MemeQueries, PatchTable) {
  // Builds a patch from a function that sets only the fields of interest. The others stay absent,
  // which patch_meme takes as no change.
  auto patch = [](auto fill) {
    MemePatch p;
    fill(p);
    return p;
  };
  std::vector<PatchCase> cases;
  cases.push_back({"empty", MemePatch{}});
  cases.push_back({"favorite_only", patch([](MemePatch& p) { p.favorite = true; })});
  // Expectations are set through cases.back(), so they have to follow directly after the push_back
  // of the case they belong to.
  cases.back().favorite = true;
  cases.push_back({"title_trimmed", patch([](MemePatch& p) { p.title = "  Hello  "; })});
  cases.back().title = "Hello";
  cases.back().dirty = true;
  // A title of blanks is trimmed to the empty string and stored as such; it is not treated as a
  // missing title.
  cases.push_back({"title_two_spaces", patch([](MemePatch& p) { p.title = "  "; })});
  cases.back().title = "";
  cases.back().dirty = true;
  cases.push_back({"slug_slugified", patch([](MemePatch& p) { p.slug = " Hello, World! "; })});
  cases.back().slug = "hello-world";
  cases.back().dirty = true;
  // The assigned value is an empty std::optional<std::string>, which fills the outer optional.
  // Assigning std::nullopt instead would empty the outer one and mean no change, so the template
  // would stay.
  cases.push_back({"template_cleared", patch([](MemePatch& p) { p.template_ = std::optional<std::string>(); })});
  cases.back().template_ = std::optional<std::string>();
  cases.back().dirty = true;
  cases.push_back({"sticker", patch([](MemePatch& p) { p.kind = MemeKind::Sticker; })});
  cases.back().kind = "sticker";
  // An image can become a sticker, but a GIF asked to do so stays a GIF, and the patch still
  // reports success. Kind changes, like favorite and found text, leave dirty unset although the
  // flag is passed as true.
  cases.push_back({"sticker_on_gif", patch([](MemePatch& p) { p.kind = MemeKind::Sticker; }), "gif"});
  cases.back().kind = "gif";
  cases.push_back({"video_ignored", patch([](MemePatch& p) { p.kind = MemeKind::Video; })});
  cases.back().kind = "image";
  // "Cats" and "#cats" both normalise to "cats" and collapse into one tag, and the blank entry
  // normalises to nothing and is dropped.
  cases.push_back({"tags_normalised", patch([](MemePatch& p) { p.tags = std::vector<std::string>{"Cats", "#cats", " "}; })});
  cases.back().tags = std::vector<std::string>{"cats"};
  cases.back().dirty = true;
  cases.push_back({"found_text", patch([](MemePatch& p) { p.found_text = "words"; })});
  cases.back().found_text_set = true;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new library for each case keeps one patch from affecting the next.
    TempLibrary lib;
    MemeSpec spec = MemeSpec().with_title("Start").with_template("{\"t\":1}").at(5);
    spec.kind = c.kind_before;
    const std::string id = add_meme(lib, spec);
    const Meme before = lib.meme(id);
    {
      auto lock = lib.db().lock();
      ASSERT_THAT(patch_meme(lib.db(), id, c.patch, true), IsOk());
    }
    const Meme after = lib.meme(id);
    // value_or supplies the value read before the patch wherever the case states no expectation,
    // so these lines also catch a patch that touches a field it was not given.
    EXPECT_EQ(after.title, c.title.value_or(before.title));
    EXPECT_EQ(after.slug, c.slug.value_or(before.slug));
    EXPECT_EQ(after.file.kind.text(), c.kind.value_or(std::string(before.file.kind.text())));
    EXPECT_EQ(after.favorite, c.favorite.value_or(before.favorite));
    EXPECT_EQ(after.template_, c.template_.value_or(before.template_));
    EXPECT_EQ(after.dirty, c.dirty);
    EXPECT_EQ(after.tags, c.tags.value_or(before.tags));
    // The time moves forward for every case, the empty patch included.
    EXPECT_GT(after.updated_at, before.updated_at);
    if (c.found_text_set) {
      EXPECT_EQ(after.found_text, std::optional<std::string>("words"));
      // Setting the found text stamps described_at with the same time as updated_at, so both have
      // to come from one reading of the clock.
      EXPECT_EQ(after.described_at, std::optional<int64_t>(after.updated_at));
    }
  }
}

// Two separate marks are involved. dirty is set because the patch carries a title, whatever its
// value, whereas lib_dirty rises only when a stored value really changes. The queries without
// WHERE are unambiguous because the library holds a single meme until the second one is added
// further down.
TEST(MemeQueries, SameTitleSetsDirtyButNoSyncMark) {
  TempLibrary lib;
  const std::string id = add_meme(lib, MemeSpec().with_title("Same"));
  const int64_t before = lib.scalar("SELECT lib_dirty FROM memes");
  MemePatch p;
  p.title = "Same";
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(patch_meme(lib.db(), id, p, true), IsOk());
  }
  EXPECT_TRUE(lib.meme(id).dirty);
  EXPECT_EQ(lib.scalar("SELECT lib_dirty FROM memes"), before);
  // Without the mark-dirty flag nothing sets dirty.
  const std::string other = add_meme(lib);
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(patch_meme(lib.db(), other, p, false), IsOk());
  }
  EXPECT_FALSE(lib.meme(other).dirty);
}

// Setting the tags removes the old rows and inserts the new ones even when the two lists are
// equal. Each row touched raises the mark by one: two removals and two additions make 4. Skipping
// unchanged tags would leave the mark as it was and break this expectation.
TEST(MemeQueries, ReplacingTagsCountsEachRemovalAndAddition) {
  TempLibrary lib;
  const std::string id = add_meme(lib, MemeSpec().with_tags({"a", "b"}));
  const int64_t before = lib.scalar("SELECT lib_dirty FROM memes");
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(set_tags(lib.db(), id, {"a", "b"}), IsOk());
  }
  EXPECT_EQ(lib.scalar("SELECT lib_dirty FROM memes"), before + 4);
}

// An update that matches no row is no error in SQL, so a favorite on an unknown id quietly
// succeeds. Tags are rows of their own that refer to the meme, so inserting one for an unknown id
// breaks the foreign key. This relies on foreign keys being switched on for the connection.
TEST(MemeQueries, TagsOnMissingMemeFailOnForeignKey) {
  TempLibrary lib;
  auto lock = lib.db().lock();
  MemePatch p;
  p.tags = std::vector<std::string>{"x"};
  Status st = patch_meme(lib.db(), "missing", p, true);
  ASSERT_THAT(st, ErrorIs("FOREIGN KEY constraint failed"));
  MemePatch fav;
  fav.favorite = true;
  EXPECT_THAT(patch_meme(lib.db(), "missing", fav, true), IsOk());
}

TEST(MemeQueries, UseCountThumbAndReplaceMedia) {
  TempLibrary lib;
  const std::string id = add_meme(lib);
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(mark_meme_used(lib.db(), id), IsOk());
    ASSERT_THAT(mark_meme_used(lib.db(), id), IsOk());
    // Marking an unknown meme as used succeeds and must leave the count of the existing one at 2.
    ASSERT_THAT(mark_meme_used(lib.db(), "missing"), IsOk());
    ASSERT_THAT(set_meme_thumb(lib.db(), id, "/t/x.webp"), IsOk());
  }
  Meme m = lib.meme(id);
  EXPECT_EQ(m.use_count, 2);
  EXPECT_TRUE(m.last_used_at.has_value());
  EXPECT_EQ(m.thumb, std::optional<std::string>("/t/x.webp"));
  // The last value is absent, so the comparison with the stored file below also covers a field
  // that has to be written as null.
  MemeFile media{std::string(64, 'c'), MemeKind::Gif, "image/gif", "gif", 9, 3, std::nullopt};
  {
    auto lock = lib.db().lock();
    // The call returns the file that was replaced, which the caller can no longer read from the
    // row afterwards. It is compared with m, loaded before the replacement.
    auto old = replace_meme_media(lib.db(), id, media, false);
    ASSERT_THAT(old, IsOkAndHolds(Optional(_)));
    EXPECT_EQ((*old)->sha256, m.file.sha256);
    EXPECT_EQ((*old)->ext, "png");
    auto none = replace_meme_media(lib.db(), "missing", media, true);
    ASSERT_THAT(none, IsOk());
    EXPECT_FALSE(none->has_value());
  }
  Meme r = lib.meme(id);
  EXPECT_EQ(r.file, media);
  // The thumbnail shows the former picture, so replacing the media has to clear it.
  EXPECT_FALSE(r.thumb.has_value());
  EXPECT_FALSE(r.dirty);
  {
    auto lock = lib.db().lock();
    // The same media is written once more, this time with the flag set; dirty follows the flag and
    // not a difference in content.
    ASSERT_THAT(replace_meme_media(lib.db(), id, media, true), IsOk());
  }
  EXPECT_TRUE(lib.meme(id).dirty);
}

// delete_meme_row returns the file only when nothing uses its digest any longer. Memes a and b
// have the same content, so deleting a returns nothing and deleting b returns the file; c has
// content of its own and returns it at once.
TEST(MemeQueries, DeleteTellsWhenTheFileCanGo) {
  TempLibrary lib;
  const std::string shared_b = add_binder(lib, BinderSpec().as_shared());
  const std::string private_b = add_binder(lib);
  const std::string a = add_meme(lib, MemeSpec().with_content("same").in_binders({shared_b, private_b}));
  const std::string b = add_meme(lib, MemeSpec().with_content("same"));
  const std::string c = add_meme(lib, MemeSpec().with_content("other").in_binders({private_b}));
  auto lock = lib.db().lock();
  Db& db = lib.db();
  auto first = delete_meme_row(db, a);
  ASSERT_THAT(first, IsOk());
  EXPECT_FALSE(first->has_value()) << "another meme shares the digest";
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM removals WHERE binder_id = '" + shared_b + "'")->single_integer(), 1);
  auto second = delete_meme_row(db, b);
  ASSERT_THAT(second, IsOkAndHolds(Optional(_)));
  EXPECT_EQ((*second)->ext, "png");
  auto third = delete_meme_row(db, c);
  ASSERT_THAT(third, IsOkAndHolds(Optional(_)));
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM removals")->single_integer(), 1)
      << "a private binder queues nothing";
  // No membership is left although none was deleted explicitly: each went with its meme.
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM binder_memes")->single_integer(), 0);
  // An unknown id gives the same empty result as a file still in use, so an empty result does not
  // prove that a row was deleted.
  auto missing = delete_meme_row(db, "missing");
  ASSERT_THAT(missing, IsOk());
  EXPECT_FALSE(missing->has_value());
}

// A project's document refers to media only by the digest in its text, so a file can be in use
// without any meme row for it. Both the working and the saved document count, and the meme rows
// themselves are deleted either way.
TEST(MemeQueries, StudioDocumentsKeepTheirFiles) {
  TempLibrary lib;
  const std::string digest_doc = std::string(64, 'd');
  const std::string digest_saved = std::string(64, 'e');
  const std::string in_doc = add_meme(lib, MemeSpec().with_sha(digest_doc));
  const std::string in_saved = add_meme(lib, MemeSpec().with_sha(digest_saved));
  const std::string owner = add_meme(lib);
  auto lock = lib.db().lock();
  Db& db = lib.db();
  auto st = db.prepare(
      "INSERT INTO projects (id, name, doc, created_at, updated_at, meme_id, unsaved, saved_doc) "
      "VALUES ('p', 'P', ?1, 1, 1, ?2, 0, ?3)");
  // One document holds the digest inside a path and the other holds it bare, so the search has to
  // find it anywhere in the text.
  st->bind(1, "{\"src\":\"media/dd/" + digest_doc + ".png\"}").bind(2, owner);
  st->bind(3, "{\"src\":\"" + digest_saved + "\"}");
  ASSERT_THAT(st->run(), IsOk());
  auto a = delete_meme_row(db, in_doc);
  ASSERT_THAT(a, IsOk());
  EXPECT_FALSE(a->has_value()) << "the working document uses it";
  auto b = delete_meme_row(db, in_saved);
  ASSERT_THAT(b, IsOk());
  EXPECT_FALSE(b->has_value()) << "the saved copy uses it";
  EXPECT_TRUE(*blob_unreferenced(db, std::string(64, 'f')));
  // Deleting the meme a project was saved into deletes the project too.
  ASSERT_THAT(delete_meme_row(db, owner), IsOk());
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM projects")->single_integer(), 0);
  // With its meme and the project both gone, nothing holds this digest any more, so the answer
  // that kept the file earlier turns round.
  EXPECT_TRUE(*blob_unreferenced(db, digest_doc));
}

TEST(MemeQueries, ProjectSummariesNewestFirst) {
  TempLibrary lib;
  auto lock = lib.db().lock();
  ASSERT_THAT(lib.db().exec(
      "INSERT INTO projects (id, name, doc, created_at, updated_at) VALUES "
      "('a', 'A', '{}', 1, 10), ('b', 'B', '{}', 2, 20)"), IsOk());
  auto list = load_project_summaries(lib.db());
  ASSERT_THAT(list, IsOk());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "b");
  // The rows were inserted without a value for unsaved, so the column's default makes a project
  // count as unsaved.
  EXPECT_TRUE((*list)[0].unsaved);
  EXPECT_FALSE((*list)[0].meme_id.has_value());
}

// Runs of separators become one hyphen, none is kept at the start, and a text of separators alone
// gives an empty slug. Letters outside ASCII are lower-cased and kept. The result is cut at 48
// characters as the last step: 47 letters followed by " word" keep the hyphen in place 48, so a
// slug can end in one.
TEST(TextForms, Slugify) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Hello, World!  ", "hello-world"},
      {"Ça va?", "ça-va"},
      {"!!!", ""},
      {"", ""},
      {"two  --  words", "two-words"},
      {"--leading", "leading"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {std::string(47, 'b') + " word", std::string(47, 'b') + "-"},
      {"Ünïcödé ÄÖÜ", "ünïcödé-äöü"},
      {"日本語 テスト", "日本語-テスト"},
      {"x²y", "x²y"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(slugify(in), out);
  }
}

// Hash signs and blanks are stripped from the front, inner blanks become a single hyphen, and a
// hash sign inside the tag stays. A tag made only of these characters turns into the empty string,
// which callers have to drop.
TEST(TextForms, NormalizeTagAndTakeChars) {
  const std::pair<std::string, std::string> cases[] = {
      {"  #Funny Cats  ", "funny-cats"},
      {"###", ""},
      {" \t ", ""},
      {"##a  b\tc", "a-b-c"},
      {"ÉTÉ", "été"},
      {"a#b", "a#b"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(normalize_tag(in), out);
  }
  // The count is in characters, not bytes: "hé" takes three bytes and "日" takes three as well, so
  // cutting by bytes would split a character. A count beyond the end returns the whole text.
  EXPECT_EQ(take_chars("héllo", 2), "hé");
  EXPECT_EQ(take_chars("hi", 10), "hi");
  EXPECT_EQ(take_chars("日本語", 1), "日");
}

// The pictures the core makes thumbnails for: still, beyond either limit of the web view, and
// without a thumbnail; found through their own index, never a pass over every meme.
TEST(MemeQueries, LargePicturesWithoutThumbComeFromTheirIndex) {
  TempLibrary lib;
  struct Case {
    const char* name;
    const char* kind;
    std::optional<int64_t> w, h;
    bool thumb, found;
  };
  // A side of 20,000 is found although 20,000 × 100 is only 2,000,000 pixels, and 10,000 × 10,000
  // is found by its 100,000,000 pixels alone. The case at the limits has 16,384 × 3,906 =
  // 63,995,904 pixels and is not found, so a side of exactly 16,384 still passes.
  const Case cases[] = {
      {"a wide picture", "image", 20'000, 100, false, true},
      {"a tall sticker", "sticker", 100, 20'000, false, true},
      {"many pixels", "image", 10'000, 10'000, false, true},
      {"at the limits", "image", 16'384, 3'906, false, false},
      {"with a thumbnail", "image", 20'000, 100, true, false},
      {"a GIF", "gif", 20'000, 100, false, false},
      {"no size", "image", std::nullopt, std::nullopt, false, false},
      {"a small one", "image", 640, 480, false, false},
  };
  std::set<std::string> expected;
  for (const Case& c : cases) {
    MemeSpec spec = MemeSpec().with_content(c.name);
    spec.kind = c.kind;
    spec.width = c.w;
    spec.height = c.h;
    const std::string id = add_meme(lib, spec);
    if (c.thumb) {
      auto lock = lib.db().lock();
      ASSERT_THAT(set_meme_thumb(lib.db(), id, "/t/x.webp"), IsOk());
    }
    if (c.found) expected.insert(id);
  }
  auto lock = lib.db().lock();
  auto found = large_pictures_without_thumb(lib.db());
  ASSERT_TRUE(found.ok()) << found.error();
  // Sets are compared because no order of the result is promised here.
  std::set<std::string> got;
  for (const LargePicture& p : *found) got.insert(p.id);
  EXPECT_EQ(got, expected);
  // The plan is asked for with the condition text the store itself exports. SQLite matches an
  // index against the wording of the query, so a changed condition could silently fall back to a
  // scan of the whole table while still returning the right rows.
  auto plan = lib.db().prepare("EXPLAIN QUERY PLAN SELECT id, sha256, ext, width, height FROM memes WHERE " +
                               large_picture_condition());
  ASSERT_THAT(plan, IsOk());
  ASSERT_TRUE(*plan->step());
  // Column 3 of EXPLAIN QUERY PLAN is the readable detail, which names the index in use.
  auto detail = plan->text(3);
  ASSERT_THAT(detail, IsOk());
  EXPECT_NE(detail->find("memes_large_pictures"), std::string::npos) << *detail;
}

}  // namespace
}  // namespace quip
