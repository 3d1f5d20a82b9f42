// Binders, settings and Studio projects.
#include <thread>

#include "bridge_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;
using quip::test::IsOkAndHolds;

namespace quip::app::test {
namespace {

using BinderSettings = BridgeFixture;
using Projects = BridgeFixture;

// Drives the binder, settings and project commands through the fixture, then reads the rows they
// wrote with plain SQL, so the stored state is checked apart from the replies. Both query helpers
// hold the database lock until they return, which frees it for the next command. A numeric read
// that fails records a test failure and gives -1. Change events add up within a test, so an
// expected count runs from the latest reset_events.
int64_t scalar(quip::AppState& state, const std::string& sql) {
  auto lock = state.db->lock();
  auto st = state.db->prepare(sql);
  EXPECT_THAT(st, IsOk());
  auto v = st->single_integer();
  EXPECT_THAT(v, IsOk());
  return v.ok() ? *v : -1;
}

// Needs a row to read: a query that matches nothing fails the step expectation. A column that
// yields no text comes back as an empty string.
std::string text(quip::AppState& state, const std::string& sql) {
  auto lock = state.db->lock();
  auto st = state.db->prepare(sql);
  auto row = st->step();
  EXPECT_THAT(row, IsOkAndHolds(true));
  return st->text(0).value_or("");
}

TEST_F(BinderSettings, UpsertPositionsTrimsAndDetectsChanges) {
  reset_events();
  ok("upsert_binder", {{"binder", {{"id", "a"}, {"name", "  Alpha  "}}}});
  ok("upsert_binder", {{"binder", {{"id", "b"}, {"name", "   "}}}});
  EXPECT_EQ(library_changed_count(), 2);
  EXPECT_EQ(scalar(*state_, "SELECT position FROM binders WHERE id = 'a'"), 1);
  EXPECT_EQ(scalar(*state_, "SELECT position FROM binders WHERE id = 'b'"), 2);
  EXPECT_EQ(text(*state_, "SELECT name FROM binders WHERE id = 'a'"), "Alpha");
  EXPECT_EQ(text(*state_, "SELECT name FROM binders WHERE id = 'b'"), "");
  ok("delete_binder", {{"id", "a"}, {"dropOthers", false}});
  ok("upsert_binder", {{"binder", {{"id", "c"}, {"name", "C"}}}});
  // The next position does not follow from the row count, and the freed 1 is not reused: only b at
  // 2 is left, so c gets 3, where count plus one would give 2.
  EXPECT_EQ(scalar(*state_, "SELECT position FROM binders WHERE id = 'c'"), 3);

  ok("upsert_binder", {{"binder", {{"id", "s"}, {"name", "S"}, {"ownerId", "me"}, {"inviteCode", "XYZ"}, {"members", {"u1"}}}}});
  reset_events();
  // A null owner and a left-out inviteCode are treated alike: both mean "leave the stored value",
  // so a client that does not know these fields cannot wipe them.
  ok("upsert_binder", {{"binder", {{"id", "s"}, {"name", "S"}, {"ownerId", nullptr}, {"members", nullptr}}}});
  EXPECT_EQ(library_changed_count(), 0);  // nothing changed: owner, code and members kept
  EXPECT_EQ(text(*state_, "SELECT owner_id FROM binders WHERE id = 's'"), "me");
  EXPECT_EQ(text(*state_, "SELECT members FROM binders WHERE id = 's'"), "[\"u1\"]");
  ok("upsert_binder", {{"binder", {{"id", "s"}, {"name", "S"}, {"emoji", "🐱"}}}});
  EXPECT_EQ(library_changed_count(), 1);
  // An empty array is a value, unlike the null above: it replaces ["u1"] and leaves the binder
  // without members.
  ok("upsert_binder", {{"binder", {{"id", "s"}, {"name", "S"}, {"emoji", "🐱"}, {"members", json::array()}}}});
  EXPECT_EQ(text(*state_, "SELECT members FROM binders WHERE id = 's'"), "[]");
  // Only the presence of name is required: the blank name of b was accepted, a missing one gives
  // 400.
  Reply missing = call("upsert_binder", {{"binder", {{"id", "x"}}}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("missing field `name`"), std::string::npos) << missing.body;
}

// Only the step from private to shared resets synced to 0. An upsert of a binder that is already
// shared must leave the flags alone, or each rename would queue every membership again.
TEST_F(BinderSettings, SharingAPrivateBinderMarksItsMembershipsUnsent) {
  ok("upsert_binder", {{"binder", {{"id", "p"}, {"name", "P"}}}});
  for (int i = 0; i < 3; ++i) {
    // The red channel follows i, so the three pictures differ and give three separate memberships
    // to count.
    json m = ingest(make_png(2, 2, pack_rgba(static_cast<uint8_t>(i), 1, 1)));
    ok("set_membership", {{"binderId", "p"}, {"memeId", m["id"]}, {"member", true}});
  }
  EXPECT_EQ(scalar(*state_, "SELECT COUNT(*) FROM binder_memes WHERE binder_id = 'p' AND synced = 0"), 0);
  ok("upsert_binder", {{"binder", {{"id", "p"}, {"name", "P"}, {"shared", true}}}});
  EXPECT_EQ(scalar(*state_, "SELECT COUNT(*) FROM binder_memes WHERE binder_id = 'p' AND synced = 0"), 3);
  {
    // Marks the rows as sent by hand. The inner scope releases the lock before the next command
    // runs.
    auto lock = state_->db->lock();
    ASSERT_THAT(state_->db->exec("UPDATE binder_memes SET synced = 1"), IsOk());
  }
  ok("upsert_binder", {{"binder", {{"id", "p"}, {"name", "P"}, {"shared", true}}}});
  EXPECT_EQ(scalar(*state_, "SELECT COUNT(*) FROM binder_memes WHERE binder_id = 'p' AND synced = 0"), 0);
}

// Values are stored as JSON text, so a string keeps its quotes. Only keys tied to the platform
// cause a re-apply: the first three leave both counters at 0.
TEST_F(BinderSettings, SettingsAreCompactJsonAndReapplyWhatTheyName) {
  reset_events();
  ok("set_setting", {{"key", "theme"}, {"value", "dark"}});
  // The inner braces become the array [true,null] because their first item is not a string; a
  // string and a value there would read as a key and its value.
  ok("set_setting", {{"key", "gridSize"}, {"value", {{"a", 1}, {"b", {true, nullptr}}}}});
  ok("set_setting", {{"key", "onboarded"}, {"value", true}});
  EXPECT_EQ(text(*state_, "SELECT value FROM settings WHERE key = 'theme'"), "\"dark\"");
  EXPECT_EQ(text(*state_, "SELECT value FROM settings WHERE key = 'gridSize'"), "{\"a\":1,\"b\":[true,null]}");
  EXPECT_EQ(text(*state_, "SELECT value FROM settings WHERE key = 'onboarded'"), "true");
  EXPECT_EQ(platform_->shortcut_applies(), 0);
  EXPECT_EQ(platform_->trigger_applies(), 0);
  ok("set_setting", {{"key", "triggerPrefix"}, {"value", ";;"}});
  EXPECT_EQ(platform_->trigger_applies(), 1);
  platform_->set_shortcut_error("Couldn't register that shortcut.");
  Reply r = call("set_setting", {{"key", "shortcutPicker"}, {"value", "Nonsense+Key"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Couldn't register that shortcut.");
  // The value is kept although the reply was 400: a platform that refuses the shortcut does not
  // undo the write.
  EXPECT_EQ(text(*state_, "SELECT value FROM settings WHERE key = 'shortcutPicker'"), "\"Nonsense+Key\"");
  EXPECT_EQ(call("set_setting", {{"key", "x"}}).body, "command set_setting missing required key value");
  // An explicit null is a value and is stored as the text null, while leaving the key out is an
  // error.
  ok("set_setting", {{"key", "nothing"}, {"value", nullptr}});
  EXPECT_EQ(text(*state_, "SELECT value FROM settings WHERE key = 'nothing'"), "null");
  EXPECT_EQ(library_changed_count(), 0);
}



TEST_F(Projects, WorkingAndSavedCopies) {
  EXPECT_EQ(ok("list_projects"), json::array());
  ok("save_project", json{{"id", "p1"}, {"name", "One"}, {"doc", "{\"v\":1}"}, {"unsaved", true}});
  // A save with unsaved true touches the working copy only, so there is no saved document yet.
  EXPECT_EQ(ok("project_saved_doc", {{"id", "p1"}}), json(nullptr));
  EXPECT_EQ(ok("get_project", {{"id", "p1"}}), "{\"v\":1}");
  ok("save_project", json{{"id", "p1"}, {"name", "One"}, {"doc", "{\"v\":2}"}, {"thumb", "data:a"}, {"memeId", "m1"}, {"unsaved", false}});
  int64_t created = scalar(*state_, "SELECT created_at FROM projects WHERE id = 'p1'");
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // Moves the working copy to v3 while the saved one stays at v2. The null thumb keeps "data:a",
  // and the pause before this save lets updated_at pass created_at.
  ok("save_project", json{{"id", "p1"}, {"name", "One"}, {"doc", "{\"v\":3}"}, {"thumb", nullptr}, {"memeId", "m1"}, {"unsaved", true}});
  EXPECT_EQ(ok("get_project", {{"id", "p1"}}), "{\"v\":3}");
  EXPECT_EQ(ok("project_saved_doc", {{"id", "p1"}}), "{\"v\":2}");
  EXPECT_EQ(scalar(*state_, "SELECT created_at FROM projects WHERE id = 'p1'"), created);
  EXPECT_GT(scalar(*state_, "SELECT updated_at FROM projects WHERE id = 'p1'"), created);
  json list = ok("list_projects");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["thumb"], "data:a");
  // The reply is positional: project id, working document, unsaved flag, saved document.
  EXPECT_EQ(ok("project_for_meme", {{"memeId", "m1"}}), json::parse(R"(["p1","{\"v\":3}",true,"{\"v\":2}"])"));
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  ok("save_project", json{{"id", "p2"}, {"name", "Two"}, {"doc", "{}"}, {"memeId", "m1"}, {"unsaved", false}});
  // Two projects now name m1 and the one updated last wins; the pause before p2 was saved keeps
  // their times apart.
  EXPECT_EQ(ok("project_for_meme", {{"memeId", "m1"}})[0], "p2");
  EXPECT_EQ(ok("list_projects")[0]["id"], "p2");
  // A null memeId does clear the link, unlike a null thumb, so m1 falls back to p1.
  ok("save_project", json{{"id", "p2"}, {"name", "Two"}, {"doc", "{}"}, {"memeId", nullptr}, {"unsaved", false}});
  EXPECT_EQ(ok("project_for_meme", {{"memeId", "m1"}})[0], "p1");
  ok("delete_project", {{"id", "p1"}});
  // Deleting an unknown id succeeds, so a repeated delete is harmless.
  ok("delete_project", {{"id", "never"}});
  EXPECT_EQ(ok("get_project", {{"id", "p1"}}), json(nullptr));
  EXPECT_EQ(ok("project_for_meme", {{"memeId", "m1"}}), json(nullptr));
  EXPECT_EQ(call("save_project", {{"id", "p"}, {"name", "n"}, {"doc", "{}"}}).body,
            "command save_project missing required key unsaved");
}

}  // namespace
}  // namespace quip::app::test
