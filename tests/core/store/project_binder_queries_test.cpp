// The project rows and the binder writes the command layer stores through: a project's working
// and saved documents, its meme link; a binder's upsert (position, trimming, the shared turn,
// members only when given) and its deletion with the memes of others that go with it.
#include <gtest/gtest.h>

#include "store/binder_queries.h"
#include "store/project_queries.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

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

// Returns the first column of the first row as text. A failed statement or an empty result gives
// "<no row>", so the comparison in the caller fails with a readable value instead of dereferencing
// nothing. The caller holds the database lock.
std::string text_of(Db& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_THAT(st, IsOk()) << sql;
  if (!st.ok() || !*st->step()) return "<no row>";
  return *st->text(0);
}

// Dereferences without a check, so it is meant for queries that are certain to give one integer,
// such as a COUNT or a row the test has just written.
int64_t number_of(Db& db, const std::string& sql) { return *db.prepare(sql)->single_integer(); }

TEST(ProjectQueries, WorkingAndSavedDocumentsAndTheMemeLink) {
  TempLibrary lib;
  const std::string meme = add_meme(lib);
  auto lock = lib.db().lock();
  Db& db = lib.db();
  // Nothing stored is a successful empty answer for both lookups.
  EXPECT_FALSE(load_project_doc(db, "p")->has_value());
  EXPECT_FALSE(load_project_for_meme(db, meme)->has_value());

  // The false at the end of the record says that the project is not unsaved, so doc-1 becomes the
  // saved copy as well as the working document. The save below passes true and replaces only the
  // working one.
  ASSERT_THAT(save_project(db, {"p", "First", "doc-1", "thumb-1", meme, false}, 100), IsOk());
  // An unsaved edit keeps the saved copy and, without a thumbnail, the stored one.
  ASSERT_THAT(save_project(db, {"p", "Second", "doc-2", std::nullopt, meme, true}, 200), IsOk());
  // The first star unwraps the result and the second the optional inside it.
  EXPECT_EQ(**load_project_doc(db, "p"), "doc-2");
  EXPECT_EQ(**load_project_saved_doc(db, "p"), "doc-1");
  EXPECT_EQ(text_of(db, "SELECT thumb FROM projects WHERE id = 'p'"), "thumb-1");
  // The second save at 200 updates the row in place and must not move its creation time.
  EXPECT_EQ(number_of(db, "SELECT created_at FROM projects WHERE id = 'p'"), 100);

  // Never saved into the library: no saved copy.
  ASSERT_THAT(save_project(db, {"q", "Draft", "doc-q", std::nullopt, meme, true}, 300), IsOk());
  EXPECT_FALSE(load_project_saved_doc(db, "q")->has_value());
  // Both p and q are linked to this meme. q was saved at 300 and p last at 200, so the most
  // recently updated project is the one returned.
  auto latest = load_project_for_meme(db, meme);
  ASSERT_THAT(latest, IsOkAndHolds(Optional(_)));
  EXPECT_EQ((*latest)->id, "q");
  EXPECT_TRUE((*latest)->unsaved);
  EXPECT_FALSE((*latest)->saved_doc);

  ASSERT_THAT(delete_project(db, "q"), IsOk());
  ASSERT_THAT(delete_project(db, "q"), IsOk()) << "deleting again is no error";
  // With q gone the lookup falls back to p, whose saved copy has outlived the later unsaved edit.
  EXPECT_EQ((*load_project_for_meme(db, meme))->id, "p");
  EXPECT_EQ((*load_project_for_meme(db, meme))->saved_doc, "doc-1");
}

TEST(BinderQueries, UpsertAppendsTrimsAndTellsWhetherTheRowChanged) {
  TempLibrary lib;
  // The binder at position 4 is there so that appending shows: the new one has to take 5.
  add_binder(lib, BinderSpec().at_position(4));
  const std::string m = add_meme(lib);
  auto lock = lib.db().lock();
  Db& db = lib.db();
  BinderUpsert b{"b", "  Cats ", "🐱", false, std::nullopt, std::nullopt, std::nullopt};
  // The result tells whether the stored row changed, not whether the call succeeded, which is the
  // outer layer being dereferenced.
  EXPECT_TRUE(*upsert_binder(db, b, std::nullopt, 10));
  EXPECT_EQ(text_of(db, "SELECT name || '|' || position || '|' || members FROM binders WHERE id = 'b'"),
            "Cats|5|[]");
  // The name is still passed with its blanks and the time is a new one, yet nothing counts as
  // changed. The comparison therefore has to use the trimmed name and ignore the time.
  EXPECT_FALSE(*upsert_binder(db, b, std::nullopt, 20)) << "the same row again";
  EXPECT_TRUE(*upsert_binder(db, b, std::string(R"([{"id":"u"}])"), 30));
  b.owner_id = "owner";
  EXPECT_TRUE(*upsert_binder(db, b, std::nullopt, 40));
  b.owner_id.reset();
  EXPECT_FALSE(*upsert_binder(db, b, std::nullopt, 50)) << "an absent owner keeps the stored one";
  // The members given at time 30 are still there after two calls without any, so absent members
  // mean keep, just as with the owner.
  EXPECT_EQ(text_of(db, "SELECT owner_id || members FROM binders WHERE id = 'b'"),
            R"(owner[{"id":"u"}])");

  ASSERT_THAT(apply_membership(db, "b", m, true), IsOk());
  // In a private binder a new membership starts as synced, since there is nobody to send it to.
  // This is the value that the turn to shared has to reset.
  EXPECT_EQ(number_of(db, "SELECT synced FROM binder_memes WHERE binder_id = 'b'"), 1);
  b.shared = true;
  EXPECT_TRUE(*upsert_binder(db, b, std::nullopt, 60));
  EXPECT_EQ(number_of(db, "SELECT synced FROM binder_memes WHERE binder_id = 'b'"), 0)
      << "turning shared sends the memberships";
}

// Three memes sit in the binder to be deleted. "own" has no owner and stays. "theirs" belongs to a
// friend and is in no other binder, so it goes when asked, along with its file. "kept" belongs to
// the friend too but is also in the second binder and stays. That leaves 3 memes and no file, or 2
// memes and one file.
TEST(BinderQueries, DeleteTakesOthersMemesOnlyWhenAskedAndOnlyThoseInNoOtherBinder) {
  struct Case {
    const char* name;
    bool drop_others;
    size_t files;
    int64_t memes_left;
  } cases[] = {{"keep others", false, 0, 3}, {"drop others", true, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempLibrary lib;
    const std::string gone = add_binder(lib);
    const std::string other = add_binder(lib);
    add_meme(lib, MemeSpec().with_content("own").in_binders({gone}));
    add_meme(lib, MemeSpec().with_content("theirs").with_owner("friend").in_binders({gone}));
    add_meme(lib, MemeSpec().with_content("kept").with_owner("friend").in_binders({gone, other}));
    auto lock = lib.db().lock();
    Db& db = lib.db();
    // Only one meme has no owner, so this condition picks a single row both here and after the
    // deletion.
    const int64_t own_mark = number_of(db, "SELECT lib_dirty FROM memes WHERE owner_id IS NULL");
    auto files = delete_binder(db, gone, c.drop_others);
    ASSERT_THAT(files, IsOk());
    EXPECT_EQ(files->size(), c.files);
    EXPECT_EQ(number_of(db, "SELECT COUNT(*) FROM memes"), c.memes_left);
    EXPECT_EQ(number_of(db, "SELECT COUNT(*) FROM binders"), 1);
    EXPECT_EQ(number_of(db, "SELECT COUNT(*) FROM binder_memes WHERE binder_id = '" + gone + "'"), 0);
    // The own meme's mark is raised so that losing its membership reaches the other computers.
    EXPECT_GT(number_of(db, "SELECT lib_dirty FROM memes WHERE owner_id IS NULL"), own_mark);
  }
}

}  // namespace
}  // namespace quip
