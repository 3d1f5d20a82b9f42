// Pulled own-binder memberships and Studio layers, written inside a silenced transaction.
#include "sync/pulled.h"

#include <gtest/gtest.h>

#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::sync {
namespace {

using test::TempLibrary;

// Runs `fn` as library_apply would: in a transaction with the upload triggers silenced.
template <class F>
void quietly(TempLibrary& lib, F fn) {
  // Locals are destroyed in reverse order, so the lock outlasts the transaction even when an
  // assertion returns early. Such a return leaves this helper alone; the calling test goes on to
  // its own checks.
  auto lock = lib.db().lock();
  auto tx = Transaction::begin(lib.db());
  ASSERT_THAT(tx, IsOk());
  ASSERT_THAT(lib.db().exec("INSERT INTO temp.lib_quiet (on_) VALUES (1)"), IsOk());
  Status st = fn(lib.db());
  ASSERT_THAT(st, IsOk());
  // The row goes before the commit, so the silence ends with this transaction. If it stayed, later
  // edits on this connection would not be marked for upload either.
  ASSERT_THAT(lib.db().exec("DELETE FROM temp.lib_quiet"), IsOk());
  ASSERT_THAT(tx->commit(), IsOk());
}

// The list decides private memberships and leaves shared ones alone in both directions. The meme
// starts in keep, drop and shared; the list keep, add removes drop and inserts add, which leaves
// add, keep and shared. Ids that name no private binder are passed over without an error.
TEST(PulledMemberships, MakeOwnMembershipsEqualTheList) {
  struct Case {
    const char* label;
    std::vector<std::string> incoming;
    std::vector<std::string> want;  // every binder holding the meme afterwards
  };
  const Case cases[] = {
      {"empty list keeps only shared", {}, {"shared"}},
      {"unknown and shared ids skipped", {"nope", "shared2"}, {"shared"}},
      {"kept, added, removed", {"keep", "add"}, {"add", "keep", "shared"}},
      {"listed twice", {"add", "add"}, {"add", "shared"}},
      {"case matters", {"KEEP"}, {"shared"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempLibrary lib;
    // "KEEPx" is there for the last case: the incoming "KEEP" must match neither this longer id
    // nor the lower-case "keep", so it counts as unknown and "keep" is removed as not listed.
    for (const char* id : {"keep", "drop", "add", "KEEPx"})
      add_binder(lib, {.id = id, .name = id, .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
    add_binder(lib, {.id = "shared", .name = "S", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
    add_binder(lib, {.id = "shared2", .name = "S2", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
    lib.add_meme_with_file({.id = "m", .binders = {"keep", "drop", "shared"}, .lib_dirty = 0});
    quietly(lib, [&](Db& db) { return apply_library_memberships(db, "m", c.incoming); });
    EXPECT_EQ(lib.texts("SELECT binder_id FROM binder_memes WHERE meme_id = 'm' ORDER BY binder_id"), c.want);
    // A pulled change came from the service, so it must not put the meme back in the outbox.
    EXPECT_EQ(lib.lib_dirty("m"), 0);
  }
  TempLibrary lib;
  add_binder(lib, {.id = "keep", .name = "K", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  lib.add_meme_with_file({.id = "m", .binders = {"keep"}});
  // The meme is already in the one listed binder. Deleting all rows and inserting them again would
  // give the right members but lose the time at which the meme was added.
  quietly(lib, [&](Db& db) { return apply_library_memberships(db, "m", {"keep"}); });
  EXPECT_EQ(lib.count("SELECT added_at FROM binder_memes WHERE meme_id = 'm'"), 5);  // untouched
}

// The newest project is the one updated at 20, and its unsaved flag decides what is written. With
// unsaved work, the open document, name and time stay and the incoming text goes to saved_doc
// alone. Without it, the incoming text replaces both documents and the name, while created_at and
// thumb are kept. With no project, one is made as already saved.
TEST(PulledLayers, StoreAsTheNewestProject) {
  const Layers in{"in-id", "Incoming", "NEW DOC"};
  struct Case {
    const char* label;
    // Otherwise the unsaved flag of the project "new"; "old" is always saved.
    int64_t newest_unsaved;  // -1: no project
    std::optional<Layers> layers;
    const char* check;       // SQL giving 1 when right
  };
  const Case cases[] = {
      {"no layers: nothing", 0, std::nullopt,
       "SELECT COUNT(*) = 2 AND SUM(doc = 'DOC new') = 1 FROM projects"},
      {"newest unsaved: only its saved copy", 1, in,
       "SELECT doc = 'DOC new' AND saved_doc = 'NEW DOC' AND name = 'P new' AND updated_at = 20 FROM projects WHERE id = 'new'"},
      {"newest saved: document, copy and name", 0, in,
       "SELECT doc = 'NEW DOC' AND saved_doc = 'NEW DOC' AND name = 'Incoming' AND updated_at > 20 "
       "AND created_at = 1 AND thumb = 'th' FROM projects WHERE id = 'new'"},
      {"older project untouched", 0, in, "SELECT doc = 'DOC old' FROM projects WHERE id = 'old'"},
      {"no project: made under the incoming id", -1, in,
       "SELECT doc = 'NEW DOC' AND saved_doc = 'NEW DOC' AND unsaved = 0 AND thumb IS NULL AND "
       "created_at = updated_at AND meme_id = 'm' FROM projects WHERE id = 'in-id'"},
      {"no project, empty id: a new id", -1, Layers{"", "N", "D"},
       "SELECT COUNT(*) = 1 AND length(id) = 36 FROM projects WHERE meme_id = 'm'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempLibrary lib;
    lib.add_meme_with_file({.id = "m"});
    if (c.newest_unsaved >= 0) {
      lib.add_project("old", "m", "DOC old", 10, 0);
      lib.add_project("new", "m", "DOC new", 20, c.newest_unsaved);
    }
    quietly(lib, [&](Db& db) { return apply_meme_layers(db, lib.media_dir(), "m", c.layers); });
    EXPECT_EQ(lib.count(c.check), 1);
  }
}

// The incoming id already belongs to a project of another meme. Writing under it would overwrite
// that meme's work, so the layers are stored under a fresh id and the other document stays as it
// was.
TEST(PulledLayers, TakenIncomingIdGetsANewOne) {
  TempLibrary lib;
  lib.add_meme_with_file({.id = "m"});
  lib.add_meme_with_file({.id = "other"});
  lib.add_project("in-id", "other", "OTHER", 1, 0);
  quietly(lib, [&](Db& db) {
    return apply_meme_layers(db, lib.media_dir(), "m", Layers{"in-id", "N", "MINE"});
  });
  EXPECT_EQ(*lib.text("SELECT doc FROM projects WHERE id = 'in-id'"), "OTHER");
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM projects WHERE meme_id = 'm' AND id != 'in-id' AND doc = 'MINE'"), 1);
}

}  // namespace
}  // namespace quip::sync
