// Binders, memberships with shared-binder bookkeeping, and settings.
#include <gtest/gtest.h>

#include "store/binder_queries.h"
#include "store/settings.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip {
namespace {

using test::add_binder;
using test::add_meme;
using test::BinderSpec;
using test::TempLibrary;

// Checks the binder, membership and settings queries against a temporary library. Helpers such as
// add_binder and set_member prepare the data, and the test takes the connection's lock before it
// calls a query itself. Memberships are followed through two places: the synced column of
// binder_memes and the removals table, which queues what a shared binder has lost.
TEST(Binders, OrderAndCounts) {
  TempLibrary lib;
  {
    // The inner scope releases the lock before the helpers below use the library.
    auto lock = lib.db().lock();
    EXPECT_TRUE(load_binders(lib.db())->empty());
  }
  const std::string shared0 = add_binder(lib, BinderSpec().named("S").as_shared().at_position(0).at(1));
  const std::string late = add_binder(lib, BinderSpec().named("Late").at_position(1).at(20));
  const std::string early = add_binder(lib, BinderSpec().named("Early").at_position(1).at(10));
  const std::string first = add_binder(lib, BinderSpec().named("First").at_position(0).at(30));
  const std::string m = add_meme(lib);
  test::set_member(lib, early, m);
  auto lock = lib.db().lock();
  auto binders = load_binders(lib.db());
  ASSERT_THAT(binders, IsOk());
  std::vector<std::string> ids;
  for (const auto& b : *binders) ids.push_back(b.id);
  // Position decides first, then time: Early (10) comes before Late (20) at position 1. The shared
  // binder comes last although position 0 and time 1 would put it in front, so shared binders
  // follow the private ones.
  EXPECT_EQ(ids, (std::vector<std::string>{first, early, late, shared0}));
  EXPECT_EQ((*binders)[1].count, 1);
  EXPECT_EQ((*binders)[0].count, 0);
  EXPECT_TRUE((*binders)[3].shared);
  EXPECT_EQ((*binders)[0].members, Json::array());
}

TEST(Binders, SharedMembershipBookkeeping) {
  TempLibrary lib;
  const std::string s = add_binder(lib, BinderSpec().as_shared());
  const std::string p = add_binder(lib);
  const std::string m = add_meme(lib);
  auto synced = [&](const std::string& b) {
    // Reads a single value, which is enough because each binder here holds at most one meme.
    return lib.scalar("SELECT synced FROM binder_memes WHERE binder_id = '" + b + "'");
  };
  auto removals = [&] { return lib.scalar("SELECT COUNT(*) FROM removals"); };
  test::set_member(lib, s, m);
  EXPECT_EQ(synced(s), 0);
  {
    auto lock = lib.db().lock();
    // Plays the part of a finished sync, so that a later return to 0 would show that the row was
    // written again.
    ASSERT_THAT(lib.db().exec("UPDATE binder_memes SET synced = 1"), IsOk());
  }
  test::set_member(lib, s, m);  // again: nothing changes
  EXPECT_EQ(synced(s), 1);
  test::set_member(lib, s, m, false);
  EXPECT_EQ(removals(), 1);
  test::set_member(lib, s, m, false);  // not a member: nothing more
  EXPECT_EQ(removals(), 1);
  test::set_member(lib, s, m);
  EXPECT_EQ(removals(), 0) << "adding again drops the queued removal";
  EXPECT_EQ(synced(s), 0);
  test::set_member(lib, p, m);
  // A private binder's membership starts as synced, since there is nothing to send.
  EXPECT_EQ(synced(p), 1);
  test::set_member(lib, p, m, false);
  EXPECT_EQ(removals(), 0) << "a private binder queues nothing";
  auto lock = lib.db().lock();
  // The unknown binder is caught by the database itself. SQLite does this only while foreign keys
  // are enforced on the connection, so the test also guards that setting.
  Status missing = apply_membership(lib.db(), "nope", m, true);
  ASSERT_THAT(missing, ErrorIs("FOREIGN KEY constraint failed"));
}

TEST(Binders, MembersColumnAsJson) {
  TempLibrary lib;
  BinderSpec broken;
  broken.members = "[";
  BinderSpec object;
  object.members = "{\"a\":1,\"b\":[2]}";
  const std::string a = add_binder(lib, broken.at(1));
  const std::string b = add_binder(lib, object.at(2));
  auto lock = lib.db().lock();
  auto binders = load_binders(lib.db());
  ASSERT_THAT(binders, IsOk());
  // Text that does not parse reads as an empty array and does not fail the whole list, while valid
  // JSON of another shape passes through unchanged.
  EXPECT_EQ((*binders)[0].members, Json::array());
  EXPECT_EQ((*binders)[1].members.dump(), "{\"a\":1,\"b\":[2]}");
}

TEST(Settings, RoundTrip) {
  TempLibrary lib;
  auto lock = lib.db().lock();
  Db& db = lib.db();
  ASSERT_THAT(put_setting(db, "theme", "\"dark\""), IsOk());
  ASSERT_THAT(put_setting(db, "theme", "\"light\""), IsOk());
  ASSERT_THAT(put_setting(db, "triggerEnabled", "true"), IsOk());
  // Written straight to the table because the value is not JSON: it has no quotes. list_settings
  // must hand it back as a plain string.
  ASSERT_THAT(db.exec("INSERT INTO settings VALUES ('shortcutPicker', 'CommandOrControl+Shift+Space')"), IsOk());
  // The first star opens the result and the second the optional. The text comes back as stored,
  // with its quotes, whereas list_settings parses it.
  EXPECT_EQ(**get_setting(db, "theme"), "\"light\"");
  // An unknown key is a success without a value, not an error.
  EXPECT_FALSE(get_setting(db, "nothing")->has_value());
  EXPECT_EQ(*db.prepare("SELECT COUNT(*) FROM settings WHERE key = 'theme'")->single_integer(), 1);
  auto all = list_settings(db);
  ASSERT_THAT(all, IsOk());
  EXPECT_EQ((*all)["theme"], Json("light"));
  EXPECT_EQ((*all)["triggerEnabled"], Json(true));
  EXPECT_EQ((*all)["shortcutPicker"], Json("CommandOrControl+Shift+Space"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : *all) keys.push_back(k);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

}  // namespace
}  // namespace quip
