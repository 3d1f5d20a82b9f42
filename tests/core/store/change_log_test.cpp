// The connection's change log and the loading of some memes by id: what each write logs, when a
// version cannot be answered, and that the memes loaded by id are the whole list's records with
// the whole list's neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include <sqlite3.h>

#include "store/binder_queries.h"
#include "store/change_log.h"
#include "store/meme_queries.h"
#include "store/records.h"
#include "store/settings.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

namespace quip {
namespace {

using test::add_binder;
using test::add_meme;
using test::IsOk;
using test::MemeSpec;
using test::TempLibrary;

// Takes a version, writes to the library and asks what changed since that version. The helpers
// version_of, since and exec each hold the connection's lock for their own call, and tests that
// use the Db directly lock it in a scope of their own. An empty optional from since means the
// version cannot be answered, which is different from an answer that lists no changes. The last
// test compares memes loaded by id with the full list.
std::string version_of(TempLibrary& lib) {
  auto lock = lib.db().lock();
  auto v = current_version(lib.db());
  EXPECT_TRUE(v.ok()) << v.error();
  return v.ok() ? *v : std::string();
}

// A failed query also comes back as an empty optional, but the EXPECT records it, so a test that
// waits for "no answer" cannot pass because of an error.
std::optional<LoggedChanges> since(TempLibrary& lib, const std::string& version) {
  auto lock = lib.db().lock();
  auto c = changes_since(lib.db(), version);
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? *c : std::nullopt;
}

// As a set, the ids compare without regard to order or repeats.
std::set<std::string> ids(const LoggedChanges& c) { return {c.meme_ids.begin(), c.meme_ids.end()}; }

void exec(TempLibrary& lib, const std::string& sql) {
  auto lock = lib.db().lock();
  Status st = lib.db().exec(sql);
  ASSERT_TRUE(st.ok()) << st.error();
}

TEST(ChangeLog, EachWriteLogsWhatTheRecordsShow) {
  TempLibrary lib;
  const std::string b = add_binder(lib);
  const std::string a = add_meme(lib, MemeSpec().at(1000).with_tags({"one"}));
  const std::string c = add_meme(lib, MemeSpec().at(2000).with_content("c"));
  const std::string d = add_meme(lib, MemeSpec().at(3000).with_content("d"));
  const std::string b2 = add_binder(lib);
  // Taken after the setup, so that the added memes and binders do not show up in later answers.
  const std::string v0 = version_of(lib);
  EXPECT_EQ(version_of(lib), v0) << "nothing written: the same version";
  auto none = since(lib, v0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->meme_ids.empty());
  EXPECT_FALSE(none->binders || none->settings);

  struct Case {
    const char* name;
    std::string sql;
    std::set<std::string> memes;
    bool binders = false, settings = false;
  };
  // The cases run in order on one library and build on each other: the tag given to c is moved to
  // a and then removed there, and the membership moved to b2 is what makes deleting a count as a
  // binder change. Reordering them changes what they test.
  const Case cases[] = {
      {"a title", "UPDATE memes SET title = 'T' WHERE id = '" + a + "'", {a}},
      {"a tag", "INSERT INTO tags (meme_id, tag) VALUES ('" + c + "', 'two')", {c}},
      {"a tag moved to another meme", "UPDATE tags SET meme_id = '" + a + "' WHERE meme_id = '" + c + "'", {a, c}},
      {"tags removed", "DELETE FROM tags WHERE meme_id = '" + a + "'", {a}},
      {"a membership (a statement that ignores conflicts)", "INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, added_at) VALUES ('" + b + "', '" + a + "', 1)", {a}, true},
      {"a membership moved to another binder", "UPDATE binder_memes SET binder_id = '" + b2 + "' WHERE binder_id = '" + b + "'", {a}, true},
      {"a membership's time only", "UPDATE binder_memes SET added_at = 2", {}},
      {"a binder's name", "UPDATE binders SET name = 'N' WHERE id = '" + b + "'", {}, true},
      {"a binder added", "INSERT INTO binders (id, name, created_at) VALUES ('added', 'A', 1)", {}, true},
      {"a setting", "INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', '\"dark\"')", {}, false, true},
      {"a setting changed", "UPDATE settings SET value = '\"light\"' WHERE key = 'theme'", {}, false, true},
      {"a setting removed", "DELETE FROM settings WHERE key = 'theme'", {}, false, true},
      {"the own-library counter only", "UPDATE memes SET lib_dirty = lib_dirty + 1", {}},
      {"a deletion (its memberships go too)", "DELETE FROM memes WHERE id = '" + a + "'", {a}, true},
      {"a binder removed", "DELETE FROM binders WHERE id = 'added'", {}, true},
      {"a meme's id (the old and the new)", "UPDATE memes SET id = 'renamed' WHERE id = '" + d + "'", {d, "renamed"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh version for each case, so that the answer covers that one statement.
    const std::string before = version_of(lib);
    exec(lib, k.sql);
    auto got = since(lib, before);
    ASSERT_TRUE(got);
    EXPECT_EQ(ids(*got), k.memes);
    EXPECT_EQ(got->binders, k.binders);
    EXPECT_EQ(got->settings, k.settings);
  }
  // Since the first version: everything together.
  auto all = since(lib, v0);
  ASSERT_TRUE(all);
  // The deleted meme and the old id of the renamed one are still listed: whoever holds the older
  // version has to drop them.
  EXPECT_EQ(ids(*all), (std::set<std::string>{a, c, d, "renamed"}));
  EXPECT_TRUE(all->binders && all->settings);
}

TEST(ChangeLog, ARolledBackWriteLeavesNoChange) {
  TempLibrary lib;
  const std::string a = add_meme(lib);
  const std::string v = version_of(lib);
  exec(lib, "BEGIN; UPDATE memes SET title = 'Never' WHERE id = '" + a + "'; ROLLBACK;");
  auto got = since(lib, v);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->meme_ids.empty());
  // The version must return to its old value as well; otherwise a rolled back write would look
  // like news.
  EXPECT_EQ(version_of(lib), v);
}

TEST(ChangeLog, VersionsItCannotAnswer) {
  TempLibrary lib;
  const std::string a = add_meme(lib);
  const std::string v = version_of(lib);
  // A version is made of parts separated by dots. This is the first part, and rest keeps its
  // leading dot so that the two can be joined again.
  const std::string epoch = v.substr(0, v.find('.'));
  const std::string rest = v.substr(v.find('.'));
  // Covers an empty text, too few parts, parts that are not numbers, a digit added at the end, and
  // a part too many. The last one flips the lowest bit of the epoch, which gives a well-formed
  // version with another epoch.
  for (const std::string& bad : {std::string(), std::string("1.2"), std::string("x.y.z"), v + "0", v + ".1",
                                 std::to_string(std::stoll(epoch) ^ 1) + rest}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(since(lib, bad));
  }
  // A version from before a write by another connection: this one's log did not see it.
  {
    auto lock = lib.db().lock();
    sqlite3* other = nullptr;
    // A second connection to the same database file, which bypasses everything the library's own
    // connection records.
    ASSERT_EQ(sqlite3_open(sqlite3_db_filename(lib.db().raw(), "main"), &other), SQLITE_OK);
    const std::string sql = "UPDATE memes SET title = 'Elsewhere' WHERE id = '" + a + "'";
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
  EXPECT_FALSE(since(lib, v));
  const std::string after = version_of(lib);
  // Only the versions from before the foreign write are lost; one taken after it works again.
  EXPECT_TRUE(since(lib, after));
  // A version not handed out yet.
  const std::string ahead = after.substr(0, after.rfind('.') + 1) + std::to_string(std::stoll(after.substr(after.rfind('.') + 1)) + 1);
  // The last part is one higher than the current version's, so it names a state that has not
  // happened yet.
  EXPECT_FALSE(since(lib, ahead));
}

TEST(ChangeLog, TrimmedLogAnswersOnlyTheLatestVersion) {
  TempLibrary lib;
  const std::string a = add_meme(lib);
  const std::string old = version_of(lib);
  exec(lib, "UPDATE memes SET title = 'One' WHERE id = '" + a + "'");
  const std::string latest = version_of(lib);
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(trim_change_log(lib.db(), 1000), IsOk());  // small enough: kept
  }
  EXPECT_TRUE(since(lib, old));
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(trim_change_log(lib.db(), 0), IsOk());
  }
  EXPECT_FALSE(since(lib, old));
  // With the log emptied, the latest version can still be answered, because nothing has happened
  // since. Older ones cannot, as the entries they need are gone.
  auto got = since(lib, latest);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->meme_ids.empty());
  // Trimming does not stop the logging: the next write is found from the same version as before.
  exec(lib, "UPDATE memes SET title = 'Two' WHERE id = '" + a + "'");
  got = since(lib, latest);
  ASSERT_TRUE(got);
  EXPECT_EQ(ids(*got), std::set<std::string>{a});
}

// Memes of equal times, tags and memberships, some deleted: every subset loaded by id is the
// whole list's records in its order, each with the id that follows it there.
TEST(ChangeLog, MemesLoadedByIdAreTheWholeListsRecordsAndNeighbours) {
  TempLibrary lib;
  std::vector<std::string> binders;
  for (int b = 0; b < 3; ++b) binders.push_back(add_binder(lib));
  std::vector<std::string> all_ids;
  for (int i = 0; i < 24; ++i) {
    // Five different times for 24 memes, so many are equal and the order among them has to be
    // settled the same way by both loaders.
    MemeSpec spec = MemeSpec().at(1000 + (i % 5)).with_content("m" + std::to_string(i));
    // None to three tags, different within a meme and not in sorted order: meme 3 gets t3, t1 and
    // t8.
    for (int t = 0; t < i % 4; ++t) spec.tags.push_back("t" + std::to_string((i + t * 7) % 9));
    for (int b = 0; b < 3; ++b) {
      // Even memes go into the first and third binder, odd ones into the second.
      if ((i + b) % 2 == 0) spec.binders.push_back(binders[size_t(b)]);
    }
    all_ids.push_back(add_meme(lib, spec));
  }
  exec(lib, "DELETE FROM memes WHERE id IN ('" + all_ids[3] + "', '" + all_ids[10] + "')");
  // Held until the end of the test, so exec, which locks for itself, has to come before it.
  auto lock = lib.db().lock();
  auto whole = load_memes(lib.db(), lib.media_dir());
  ASSERT_TRUE(whole.ok()) << whole.error();
  // A fixed seed gives the same 20 subsets on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> wanted;
    for (const std::string& id : all_ids) {
      if (rng() % 3 == 0) wanted.push_back(id);
    }
    // An id that never existed must be reported like a deleted one, and it keeps the removed list
    // from being empty in any round.
    wanted.push_back("never-stored");
    auto got = load_memes_by_id(lib.db(), lib.media_dir(), wanted);
    ASSERT_TRUE(got.ok()) << got.error();
    std::vector<std::string> removed;
    size_t k = 0;
    // Walks the whole list and moves k on only at wanted memes, so got->memes must hold the same
    // records in the same order.
    for (size_t i = 0; i < whole->size(); ++i) {
      const Meme& m = (*whole)[i];
      if (std::find(wanted.begin(), wanted.end(), m.id) == wanted.end()) continue;
      // Stops before the index below could run past a result that is too short.
      ASSERT_LT(k, got->memes.size());
      EXPECT_EQ(write_meme_json(got->memes[k]), write_meme_json(m));
      // The neighbour is the next meme of the whole list, wanted or not. If only the first and
      // third are wanted, the first still names the second; the last meme of the list has none.
      const std::optional<std::string> next =
          i + 1 < whole->size() ? std::optional<std::string>((*whole)[i + 1].id) : std::nullopt;
      EXPECT_EQ(got->next[k], next);
      ++k;
    }
    // Catches records beyond the wanted ones, which the walk would not notice.
    EXPECT_EQ(k, got->memes.size());
    for (const std::string& id : wanted) {
      if (id == all_ids[3] || id == all_ids[10] || id == "never-stored") removed.push_back(id);
    }
    // wanted follows the order of insertion, while the removed ids are expected in sorted order.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(got->removed, removed);
  }
}

}  // namespace
}  // namespace quip
