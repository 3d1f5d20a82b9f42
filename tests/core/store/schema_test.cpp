// Start-up schema work: a fresh library, migration of an old layout made here, idempotence,
// and every change-tracking trigger firing and not firing.
#include <gtest/gtest.h>

#include "store/binder_queries.h"
#include "store/meme_queries.h"
#include "store/schema.h"
#include "store/settings.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;
using quip::test::IsOkAndHolds;
using ::testing::_;
using ::testing::Optional;

namespace quip {
namespace {

using test::TempLibrary;

// Asks SQLite's table_info for the column and reports whether a row came back. The table name is
// put into the SQL text directly, so it has to be a plain name such as the literals used below;
// the column is bound.
bool has_column(Db& db, const std::string& table, const std::string& column) {
  auto st = db.prepare("SELECT 1 FROM pragma_table_info('" + table + "') WHERE name = ?1");
  st->bind(1, column);
  return *st->step();
}

// The list mixes tables, indexes and triggers, which sqlite_master keeps side by side under their
// names, so one query serves for all of them.
TEST(Schema, FreshLibraryHasEveryTableAndIndex) {
  TempLibrary lib;
  auto lock = lib.db().lock();
  for (const char* name : {"memes", "tags", "binders", "binder_memes", "removals", "projects",
                           "settings", "seen", "lib_removals", "memes_sha", "projects_meme",
                           "binder_memes_meme", "memes_large_pictures", "binder_counts",
                           "binder_counts_added", "binder_counts_removed", "binder_counts_moved"}) {
    SCOPED_TRACE(name);
    auto st = lib.db().prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = ?1");
    st->bind(1, name);
    EXPECT_EQ(*st->single_integer(), 1);
  }
  // Eleven that raise the upload counters, three that keep the count of memes waiting and
  // fifteen that log what changed for the pages' reloads (store/change_log.h).
  auto st = lib.db().prepare("SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'trigger'");
  // 11 + 3 + 15 = 29. These are temporary triggers, listed in sqlite_temp_master and gone when the
  // connection closes, so each opening of the library has to create them again. A trigger added or
  // removed changes this number.
  EXPECT_EQ(*st->single_integer(), 29);
  auto mode = lib.db().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(*mode->text(0), "wal");
  auto fk = lib.db().prepare("PRAGMA foreign_keys");
  // SQLite keeps this switch per connection and not in the file, so opening has to set it. The
  // cascades and the foreign key errors that other tests expect depend on it.
  EXPECT_EQ(*fk->single_integer(), 1);
}

TEST(Schema, ProjectsMigratedAtIsSetOnceAndRerunChangesNothing) {
  TempLibrary lib;
  std::string first;
  {
    auto lock = lib.db().lock();
    auto v = get_setting(lib.db(), "projectsMigratedAt");
    ASSERT_THAT(v, IsOkAndHolds(Optional(_)));
    first = **v;
    // The bound tells milliseconds from seconds: a current time in seconds has ten digits and
    // would fall far below it.
    EXPECT_GT(std::stoll(first), 1600000000000LL);
    // The stored time is replaced by "1" so that a second write on reopening would show even if it
    // happened within the same millisecond.
    ASSERT_THAT(put_setting(lib.db(), "projectsMigratedAt", "1"), IsOk());
  }
  auto reopened = open_library_db(lib.dir());
  ASSERT_THAT(reopened, IsOk());
  auto lock = (*reopened)->lock();
  EXPECT_EQ(**get_setting(**reopened, "projectsMigratedAt"), "1");
}

// The layout of a library made before found_text, suggestion, described_at, the project
// columns and lib_dirty existed.
constexpr const char* kOldLayout = R"sql(
CREATE TABLE memes (id TEXT PRIMARY KEY, sha256 TEXT NOT NULL, kind TEXT NOT NULL,
  mime TEXT NOT NULL, ext TEXT NOT NULL, bytes INTEGER NOT NULL, width INTEGER, height INTEGER,
  title TEXT NOT NULL DEFAULT '', slug TEXT NOT NULL DEFAULT '', source_url TEXT, template TEXT,
  parent_id TEXT, favorite INTEGER NOT NULL DEFAULT 0, use_count INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER, owner_id TEXT, owner_name TEXT, thumb TEXT,
  dirty INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE binders (id TEXT PRIMARY KEY, name TEXT NOT NULL, emoji TEXT NOT NULL DEFAULT '',
  shared INTEGER NOT NULL DEFAULT 0, owner_id TEXT, invite_code TEXT,
  members TEXT NOT NULL DEFAULT '[]', cursor INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, doc TEXT NOT NULL, thumb TEXT,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
INSERT INTO memes (id, sha256, kind, mime, ext, bytes, created_at, updated_at)
  VALUES ('m1', 'aa', 'image', 'image/png', 'png', 3, 1, 1),
         ('m2', 'bb', 'gif', 'image/gif', 'gif', 4, 2, 2);
CREATE TABLE binder_memes (binder_id TEXT NOT NULL REFERENCES binders(id) ON DELETE CASCADE,
  meme_id TEXT NOT NULL REFERENCES memes(id) ON DELETE CASCADE, added_at INTEGER NOT NULL,
  synced INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (binder_id, meme_id));
INSERT INTO binders (id, name, created_at) VALUES ('b1', 'Old', 1), ('b2', 'Empty', 2);
INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('b1', 'm1', 1), ('b1', 'm2', 1);
INSERT INTO projects VALUES ('p1', 'Draft', '{}', NULL, 1, 1);
)sql";

TEST(Schema, MigratesAnOldLayout) {
  test::TempDir dir;
  {
    // The file is opened with the plain Db::open, which leaves the layout as it is written here,
    // and closed at the end of the block before the library opens it. The name has to be the one
    // open_library_db uses, or that call would create a fresh database next to it.
    auto db = Db::open(dir / "jestfolio.db");
    ASSERT_THAT(db, IsOk());
    auto lock = (*db)->lock();
    ASSERT_THAT((*db)->exec(kOldLayout), IsOk());
  }
  auto opened = open_library_db(dir.path());
  ASSERT_THAT(opened, IsOk());
  Db& db = **opened;
  auto lock = db.lock();
  // Each of these columns is missing from kOldLayout, so its presence shows that the migration
  // added it and not that it was there from the start.
  for (auto [table, column] : std::initializer_list<std::pair<const char*, const char*>>{
           {"memes", "found_text"}, {"memes", "suggestion"}, {"memes", "described_at"},
           {"memes", "lib_dirty"}, {"binders", "lib_dirty"}, {"projects", "meme_id"},
           {"projects", "unsaved"}, {"projects", "saved_doc"}}) {
    SCOPED_TRACE(std::string(table) + "." + column);
    EXPECT_TRUE(has_column(db, table, column));
  }
  // The new text columns start as null, but lib_dirty starts at 1: rows from before the column
  // existed count as changed and not as already uploaded.
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM memes WHERE found_text IS NULL AND "
                        "suggestion IS NULL AND described_at IS NULL AND lib_dirty = 1")
                 ->single_integer(), 2);
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM binders WHERE lib_dirty = 1")->single_integer(), 2);
  // The binders' counts, kept from now on, are counted once.
  auto binders = load_binders(db);
  ASSERT_THAT(binders, IsOk());
  ASSERT_EQ(binders->size(), 2u);
  // The old layout has no kept counts, so the two memberships of b1 were inserted before any
  // trigger could count them. The 2 can only come from counting during the migration.
  EXPECT_EQ((*binders)[0].count, 2);
  EXPECT_EQ((*binders)[1].count, 0);
  // An old project has no record of having been saved, so it becomes unsaved, with no meme link
  // and no saved copy.
  EXPECT_EQ(*db.prepare("SELECT unsaved FROM projects")->single_integer(), 1);
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM projects WHERE meme_id IS NULL AND saved_doc IS NULL")
                 ->single_integer(), 1);
  auto memes = load_memes(db, dir / "media");
  ASSERT_THAT(memes, IsOk());
  EXPECT_EQ(memes->size(), 2u);
  // Running it again on the current layout changes nothing and fails nothing.
  ASSERT_THAT(migrate_schema(db), IsOk());
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM memes")->single_integer(), 2);
}

// Each binder's kept count against its memberships counted, after every way the code changes
// them: added (again, and through its own call), moved to another binder as a synced twin is
// re-keyed, and removed by itself, with its meme, with its binder and all at once.
TEST(Schema, BinderCountsFollowEveryChangeOfTheMemberships) {
  TempLibrary lib;
  Db& db = lib.db();
  auto lock = db.lock();
  ASSERT_THAT(db.exec(R"sql(
    INSERT INTO memes (id, sha256, kind, mime, ext, bytes, created_at, updated_at) VALUES
      ('m1', 'a', 'image', 'image/png', 'png', 1, 1, 1), ('m2', 'b', 'image', 'image/png', 'png', 1, 2, 2),
      ('m3', 'c', 'image', 'image/png', 'png', 1, 3, 3);
    INSERT INTO binders (id, name, shared, created_at) VALUES ('a', 'A', 0, 1), ('b', 'B', 1, 2), ('c', 'C', 0, 3);
  )sql"), IsOk());
  // Steps run in order on the same rows, so each depends on those before it. Binder a goes 2, 2,
  // 2, 2, 1 and stays at 1 when the same removal is repeated. Binder c reaches 2 and carries that
  // over to its new id d. Deleting m1 leaves a at 0 and both b and d at 1.
  const std::vector<std::string> steps = {
      "INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('a', 'm1', 1), ('a', 'm2', 1), ('b', 'm1', 1)",
      "INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, added_at) VALUES ('a', 'm1', 2), ('c', 'm3', 2)",
      "add c m1", "add b m3", "remove a m2", "remove a m2",
      // A twin re-keyed: its memberships move first, its row after (the new id has none yet).
      "PRAGMA defer_foreign_keys = ON; BEGIN; UPDATE binder_memes SET binder_id = 'd' WHERE binder_id = 'c'; "
      "UPDATE binders SET id = 'd' WHERE id = 'c'; COMMIT",
      "DELETE FROM memes WHERE id = 'm1'",
      "DELETE FROM binders WHERE id = 'b'",
      "INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('a', 'm3', 3)",
      "DELETE FROM binder_memes",
  };
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    // rfind with position 0 tests for a prefix. Steps that start with these words go through
    // apply_membership, and all others run as SQL.
    if (step.rfind("add ", 0) == 0 || step.rfind("remove ", 0) == 0) {
      const bool add = step[0] == 'a';
      // "add " is four characters long and "remove " seven. Binder ids are one letter, so at + 2
      // skips the id and the blank: "add c m1" splits into "c" and "m1".
      const size_t at = add ? 4 : 7;
      ASSERT_THAT(apply_membership(db, step.substr(at, 1), step.substr(at + 2), add), IsOk());
    } else {
      ASSERT_THAT(db.exec(step), IsOk());
    }
    auto binders = load_binders(db);
    ASSERT_THAT(binders, IsOk());
    for (const Binder& b : *binders) {
      auto st = db.prepare("SELECT COUNT(*) FROM binder_memes WHERE binder_id = ?1");
      st->bind(1, b.id);
      // b.count comes from the count kept by the triggers, the other side from counting the rows
      // now. Checking after each step shows which change made the two diverge.
      EXPECT_EQ(b.count, *st->single_integer()) << b.id;
    }
    // A binder with no members keeps no row.
    EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM binder_counts WHERE n <= 0")->single_integer(), 0);
  }
}

// SQLite cannot open a folder as a database file, which makes the failure certain without touching
// permissions. The prefix has to stand at the very start of the message.
TEST(Schema, UnopenableDatabaseReportsWithPrefix) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "jestfolio.db");  // a folder where the file goes
  auto opened = open_library_db(dir.path());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().rfind("database: ", 0), 0u) << opened.error();
}

// ---- triggers: each case runs one statement and checks the marks it leaves ----

struct TriggerCase {
  const char* name;
  std::vector<const char*> setup;  // after the common rows
  const char* action;
  int64_t own_meme_delta;    // change of lib_dirty of meme 'own'
  int64_t other_meme_delta;  // of meme 'other' (owner_id set)
  int64_t binder_delta;      // of binder 'priv'
  std::vector<std::pair<const char*, const char*>> removals;  // lib_removals rows expected
};

// The fixture holds nothing; each case builds its own library in the test body.
class Triggers : public ::testing::TestWithParam<TriggerCase> {};

// Every case runs twice. In the second run a row in lib_quiet must silence the triggers, so the
// same statement has to leave no mark and queue no removal.
TEST_P(Triggers, FireOnlyWhenTheirConditionsHold) {
  const TriggerCase& c = GetParam();
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "with a row in lib_quiet" : "normal");
    TempLibrary lib;
    Db& db = lib.db();
    auto lock = db.lock();
    // The rows come in pairs: an own meme and one with an owner, a private binder and a shared
    // one. Each trigger can thus be shown firing for one and staying silent for the other.
    // lib_removals is emptied at the end so that only the action's rows are counted.
    ASSERT_THAT(db.exec(R"sql(
      INSERT INTO memes (id, sha256, kind, mime, ext, bytes, created_at, updated_at, favorite, found_text)
        VALUES ('own', 'a', 'image', 'image/png', 'png', 1, 1, 1, 0, NULL);
      INSERT INTO memes (id, sha256, kind, mime, ext, bytes, created_at, updated_at, owner_id, owner_name)
        VALUES ('other', 'b', 'image', 'image/png', 'png', 1, 1, 1, 'acct', 'Friend');
      INSERT INTO binders (id, name, shared, created_at) VALUES ('priv', 'Mine', 0, 1);
      INSERT INTO binders (id, name, shared, created_at) VALUES ('pub', 'Ours', 1, 1);
      INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('priv', 'own', 1), ('pub', 'own', 1);
      INSERT INTO tags (meme_id, tag) VALUES ('own', 'old'), ('other', 'old');
      INSERT INTO projects (id, name, doc, created_at, updated_at, meme_id, unsaved)
        VALUES ('p1', 'P', '{}', 1, 1, 'own', 1);
      DELETE FROM lib_removals;
    )sql"), IsOk());
    for (const char* s : c.setup) ASSERT_THAT(db.exec(s), IsOk()) << s;
    auto value = [&](const char* sql) { return *db.prepare(sql)->single_integer(); };
    // The starting marks are read after the common rows and the setup, because those statements
    // raise marks themselves. Only differences from here on are compared.
    const int64_t own0 = value("SELECT lib_dirty FROM memes WHERE id = 'own'");
    const int64_t other0 = value("SELECT lib_dirty FROM memes WHERE id = 'other'");
    const int64_t binder0 = value("SELECT lib_dirty FROM binders WHERE id = 'priv'");
    // The row goes in right before the action and comes out right after it, so it covers nothing
    // but the action. If it stayed, the triggers would remain silent on this connection.
    if (quiet) { ASSERT_THAT(db.exec("INSERT INTO temp.lib_quiet VALUES (1)"), IsOk()); }
    ASSERT_THAT(db.exec(c.action), IsOk()) << c.action;
    if (quiet) { ASSERT_THAT(db.exec("DELETE FROM temp.lib_quiet"), IsOk()); }
    // Unlike value, this copes with a row that the action has deleted: it then returns the
    // fallback, which is the starting mark, so the difference comes out as 0.
    auto now = [&](const char* sql, int64_t fallback) {
      auto st = db.prepare(sql);
      auto row = st->step();
      return *row ? *st->integer(0) : fallback;
    };
    // Multiplying the expected change by 0 in the quiet run lets both runs share one table of
    // expectations.
    const int64_t f = quiet ? 0 : 1;
    EXPECT_EQ(now("SELECT lib_dirty FROM memes WHERE id = 'own'", own0) - own0, c.own_meme_delta * f);
    EXPECT_EQ(now("SELECT lib_dirty FROM memes WHERE id = 'other'", other0) - other0,
              c.other_meme_delta * f);
    EXPECT_EQ(now("SELECT lib_dirty FROM binders WHERE id = 'priv'", binder0) - binder0,
              c.binder_delta * f);
    EXPECT_EQ(value("SELECT COUNT(*) FROM lib_removals"),
              quiet ? 0 : static_cast<int64_t>(c.removals.size()));
    if (!quiet) {
      // The total was compared above, so finding each expected pair once also rules out any other
      // row.
      for (auto [kind, id] : c.removals) {
        auto st = db.prepare("SELECT COUNT(*) FROM lib_removals WHERE kind = ?1 AND id = ?2");
        st->bind(1, kind).bind(2, id);
        EXPECT_EQ(*st->single_integer(), 1) << kind << " " << id;
      }
    }
  }
}

// An update that writes the value already there raises nothing, including null over null, and
// neither do columns outside the tracked ones. The cases that add a member first delete the
// existing membership, as the pair is the primary key. For projects it is the linked meme that
// gets the mark, and only when a saved state is written. The case names become test names, so they
// have to be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, Triggers,
    ::testing::Values(
        TriggerCase{"favorite_changes", {}, "UPDATE memes SET favorite = 1 WHERE id = 'own'", 1, 0, 0, {}},
        TriggerCase{"favorite_same_value", {}, "UPDATE memes SET favorite = 0 WHERE id = 'own'", 0, 0, 0, {}},
        TriggerCase{"other_owner_favorite", {}, "UPDATE memes SET favorite = 1 WHERE id = 'other'", 0, 0, 0, {}},
        TriggerCase{"found_text_null_to_value", {}, "UPDATE memes SET found_text = 'hi' WHERE id = 'own'", 1, 0, 0, {}},
        TriggerCase{"found_text_null_stays", {}, "UPDATE memes SET found_text = NULL WHERE id = 'own'", 0, 0, 0, {}},
        TriggerCase{"untracked_column", {}, "UPDATE memes SET use_count = 5, thumb = 'x' WHERE id = 'own'", 0, 0, 0, {}},
        TriggerCase{"own_deleted", {}, "DELETE FROM memes WHERE id = 'own'", 0, 0, 0, {{"meme", "own"}}},
        TriggerCase{"other_deleted", {}, "DELETE FROM memes WHERE id = 'other'", 0, 0, 0, {}},
        TriggerCase{"tag_added", {}, "INSERT INTO tags VALUES ('own', 'new')", 1, 0, 0, {}},
        TriggerCase{"tag_added_other", {}, "INSERT INTO tags VALUES ('other', 'new')", 0, 0, 0, {}},
        TriggerCase{"tag_removed", {}, "DELETE FROM tags WHERE meme_id = 'own'", 1, 0, 0, {}},
        TriggerCase{"member_added_private", {"DELETE FROM binder_memes WHERE binder_id = 'priv'"},
                    "INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('priv', 'own', 2)", 1, 0, 0, {}},
        TriggerCase{"member_added_shared", {"DELETE FROM binder_memes WHERE binder_id = 'pub'"},
                    "INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('pub', 'own', 2)", 0, 0, 0, {}},
        TriggerCase{"member_removed_private", {}, "DELETE FROM binder_memes WHERE binder_id = 'priv'", 1, 0, 0, {}},
        TriggerCase{"member_removed_shared", {}, "DELETE FROM binder_memes WHERE binder_id = 'pub'", 0, 0, 0, {}},
        TriggerCase{"private_binder_renamed", {}, "UPDATE binders SET name = 'New' WHERE id = 'priv'", 0, 0, 1, {}},
        TriggerCase{"private_binder_same_name", {}, "UPDATE binders SET name = 'Mine' WHERE id = 'priv'", 0, 0, 0, {}},
        TriggerCase{"shared_binder_renamed", {}, "UPDATE binders SET name = 'New' WHERE id = 'pub'", 0, 0, 0, {}},
        TriggerCase{"binder_becomes_shared", {}, "UPDATE binders SET shared = 1 WHERE id = 'priv'", 0, 0, 0, {{"binder", "priv"}}},
        // The cascade removes the membership after the binder row, so the meme gains no mark; the
        // binder's own removal is queued instead.
        TriggerCase{"private_binder_deleted", {}, "DELETE FROM binders WHERE id = 'priv'", 0, 0, 0, {{"binder", "priv"}}},
        TriggerCase{"shared_binder_deleted", {}, "DELETE FROM binders WHERE id = 'pub'", 0, 0, 0, {}},
        TriggerCase{"saved_project_inserted", {},
                    "INSERT INTO projects (id, name, doc, created_at, updated_at, meme_id, unsaved) VALUES ('p2', 'P', '{}', 1, 1, 'own', 0)", 1, 0, 0, {}},
        TriggerCase{"unsaved_project_inserted", {},
                    "INSERT INTO projects (id, name, doc, created_at, updated_at, meme_id, unsaved) VALUES ('p2', 'P', '{}', 1, 1, 'own', 1)", 0, 0, 0, {}},
        TriggerCase{"project_saved", {}, "UPDATE projects SET saved_doc = '{\"a\":1}' WHERE id = 'p1'", 1, 0, 0, {}},
        TriggerCase{"project_doc_only", {}, "UPDATE projects SET doc = '{\"a\":1}' WHERE id = 'p1'", 0, 0, 0, {}}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quip
