// The sync commands through the dispatcher: argument reading, answers, error texts, and
// library-changed only when an apply changed something.
#include <gtest/gtest.h>

#include "commands/sync/register.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

// Calls the sync commands by name against a temporary library and checks each answer together with
// the rows it leaves behind. JSON arguments go in through call, while raw picture bytes go
// straight to the dispatcher with headers. Tests seed rows through lib_, run a command, then read
// the same database back with SQL counts. The harness records events for the whole test, so
// changed() is a running total that later steps build on.
class SyncCommands : public ::testing::Test {
 protected:
  CommandResult call(const std::string& name, json args = json::object()) { return h_.call(name, std::move(args)); }
  int changed() { return h_.count("library-changed"); }

  // lib_ and dispatcher_ refer into h_, so h_ has to be declared before them.
  test::CommandHarness h_{{register_sync_commands}};
  quip::test::TempLibrary& lib_ = h_.library();
  Dispatcher& dispatcher_ = h_.dispatcher();
};

// A complete record of a live meme. Tests start from it and remove a key when they need a bad one.
json remote_meme(const std::string& id, const std::string& sha) {
  return json{{"id", id}, {"sha256", sha}, {"kind", "image"}, {"mime", "image/png"}, {"ext", "png"},
              {"bytes", 3}, {"title", "T"}, {"slug", "t"}, {"tags", json::array()},
              {"ownerId", "acct"}, {"ownerName", "A"}, {"createdAt", 9}, {"deleted", false}};
}

TEST_F(SyncCommands, EveryCommandIsBound) {
  for (const char* name : {"sync_outbox", "sync_mark", "missing_shas", "store_blob", "sync_apply",
                           "library_outbox", "library_mark", "library_apply", "library_state",
                           "library_restart", "device_name"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(dispatcher_.is_bound(name));
  }
}

TEST_F(SyncCommands, SyncApplyAnnouncesOnlyChanges) {
  add_binder(lib_, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  const std::string sha = lib_.add_blob("cmd blob");
  // No memes arrive, so the answer is 0 and no event goes out, even though the call brings a new
  // cursor.
  auto empty = call("sync_apply", {{"binderId", "s1"}, {"me", "me"}, {"memes", json::array()}, {"cursor", 4}});
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ(empty.parsed(), json(0));
  EXPECT_EQ(changed(), 0);
  auto one = call("sync_apply", {{"binderId", "s1"}, {"me", "me"},
                                 {"memes", json::array({remote_meme("m", sha)})}, {"cursor", 5}});
  ASSERT_THAT(one, IsOk());
  EXPECT_EQ(one.parsed(), json(1));
  EXPECT_EQ(changed(), 1);
  // The cursor is the one from the second call, stored along with its meme.
  EXPECT_EQ(lib_.count("SELECT cursor FROM binders WHERE id = 's1'"), 5);
}

TEST_F(SyncCommands, SyncApplyRefusesABadRecordBeforeApplying) {
  add_binder(lib_, {.id = "s1", .name = "Shared", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  // The sha has the 64 characters of a SHA-256 in hex, so the missing key is what makes this
  // record bad.
  json bad = remote_meme("m", std::string(64, 'a'));
  bad.erase("deleted");
  auto r = call("sync_apply", {{"binderId", "s1"}, {"me", "me"}, {"memes", json::array({bad})}, {"cursor", 5}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("deleted"), std::string::npos) << r.error();
  // The binder's cursor is still 0 and not the 5 that was sent: the refusal came before anything
  // was stored.
  EXPECT_EQ(lib_.count("SELECT cursor FROM binders WHERE id = 's1'"), 0);
}

TEST_F(SyncCommands, LibraryApplyAnswersTheCountAndStoresTheCursor) {
  // One binder and no memes count as one change.
  auto r = call("library_apply", {{"binders", json::array({json{{"id", "b"}, {"name", "B"}, {"deleted", false}}})},
                                  {"memes", json::array()}, {"cursor", 12}});
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r.parsed(), json(1));
  EXPECT_EQ(changed(), 1);
  auto st = call("library_state");
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st.parsed().dump(), R"({"cursor":12,"pending":0})");
  // The cursor must be a whole number, so 1.5 is refused. The next call, with 13, is accepted but
  // has nothing to apply.
  auto fraction = call("library_apply", {{"binders", json::array()}, {"memes", json::array()}, {"cursor", 1.5}});
  EXPECT_FALSE(fraction.ok());
  auto none = call("library_apply", {{"binders", json::array()}, {"memes", json::array()}, {"cursor", 13}});
  ASSERT_THAT(none, IsOk());
  EXPECT_EQ(none.parsed(), json(0));
  // Still the one event from the first apply: neither the refused call nor the empty one added
  // another.
  EXPECT_EQ(changed(), 1);
}

TEST_F(SyncCommands, BlobsThroughRawBodiesAndHeaders) {
  const std::string body = "raw picture";
  // The header carries the real hash of the body, and blob_exists then finds the file under that
  // same hash.
  const std::string sha = sha256_hex(body);
  auto stored = dispatcher_.call(CommandCall::with_bytes("store_blob", body, Headers{{"x-sha", sha}, {"x-ext", "png"}}));
  ASSERT_THAT(stored, IsOk());
  EXPECT_TRUE(stored.parsed().is_null());
  EXPECT_TRUE(lib_.blob_exists(sha));
  auto no_sha = dispatcher_.call(CommandCall::with_bytes("store_blob", body, Headers{{"x-ext", "png"}}));
  ASSERT_THAT(no_sha, ErrorIs("missing sha"));
  // %2F is an encoded slash. An extension holding one gets the same text as a header that isn't
  // there.
  auto bad_ext = dispatcher_.call(CommandCall::with_bytes("store_blob", body, Headers{{"x-sha", sha}, {"x-ext", "p%2Fg"}}));
  ASSERT_THAT(bad_ext, ErrorIs("missing ext"));
  // call sends its arguments as JSON, so the command finds no raw body.
  auto json_body = call("store_blob");
  ASSERT_THAT(json_body, ErrorIs("Expected raw bytes"));

  // Each pair is a sha and an extension. The blob was stored as png only, so the png pair is
  // satisfied and the gif pair puts the sha in the answer, once.
  auto missing = call("missing_shas", {{"shas", json::array({json::array({sha, "png"}), json::array({sha, "gif"})})}});
  ASSERT_THAT(missing, IsOk());
  EXPECT_EQ(missing.parsed(), json::array({sha}));
}

// "clean" with the meme's `updatedAt` as the client read it: an edit made since keeps the mark.
TEST_F(SyncCommands, GuardedCleanKeepsAMemeEditedSinceItWasRead) {
  lib_.add_meme_with_file({.id = "m", .dirty = true});
  // A fixed time of 50 gives the guards below something exact to compare with.
  lib_.exec("UPDATE memes SET updated_at = 50 WHERE id = 'm'");
  struct Case { json guard; int64_t dirty_after; };
  // A guard of 49 is older than the row's 50, so the meme stays dirty. A null guard means the key
  // isn't sent at all, and the mark is then cleared without a comparison.
  for (const Case& c : {Case{49, 1}, Case{nullptr, 0}}) {
    // Set again for each case, so that a 0 afterwards can only come from this call.
    lib_.exec("UPDATE memes SET dirty = 1 WHERE id = 'm'");
    json args = {{"binderId", ""}, {"memeId", "m"}, {"op", "clean"}};
    if (!c.guard.is_null()) args["updatedAt"] = c.guard;
    auto r = call("sync_mark", args);
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(lib_.count("SELECT dirty FROM memes WHERE id = 'm'"), c.dirty_after) << c.guard.dump();
  }
  lib_.exec("UPDATE memes SET dirty = 1 WHERE id = 'm'");
  // A guard equal to the row's time clears the mark.
  ASSERT_THAT(call("sync_mark", {{"binderId", ""}, {"memeId", "m"}, {"op", "clean"}, {"updatedAt", 50}}), IsOk());
  EXPECT_EQ(lib_.count("SELECT dirty FROM memes WHERE id = 'm'"), 0);
  // The time has to be a number: the text "50" is refused, not converted.
  auto bad = call("sync_mark", {{"binderId", ""}, {"memeId", "m"}, {"op", "clean"}, {"updatedAt", "50"}});
  EXPECT_FALSE(bad.ok());
}

TEST_F(SyncCommands, MarksOutboxesAndState) {
  auto unknown = call("sync_mark", {{"binderId", ""}, {"memeId", "m"}, {"op", "Added"}});
  ASSERT_THAT(unknown, ErrorIs("unknown op"));
  auto outbox = call("sync_outbox");
  ASSERT_THAT(outbox, IsOk());
  EXPECT_EQ(outbox.parsed().dump(), R"({"additions":[],"removals":[],"dirty":[]})");
  lib_.add_meme_with_file({.id = "m"});
  // A limit of 0 still hands out the waiting meme, so zero doesn't mean an empty answer.
  auto own = call("library_outbox", {{"limit", 0}});
  ASSERT_THAT(own, IsOk());
  ASSERT_EQ(own.parsed()["memes"].size(), 1u);
  // The mark has to send back the seen value that the outbox gave for this meme, paired with its
  // id.
  const int64_t seen = own.parsed()["memes"][0]["seen"].get<int64_t>();
  auto mark = call("library_mark", {{"sent", {{"memes", json::array({json::array({"m", seen})})}}}});
  ASSERT_THAT(mark, IsOk());
  EXPECT_EQ(lib_.lib_dirty("m"), 0);
  ASSERT_THAT(call("library_restart"), IsOk());
  // The restart makes the meme wait to be sent again, although it was marked as sent just before.
  EXPECT_EQ(lib_.lib_dirty("m"), 1);
  EXPECT_EQ(changed(), 0);
  auto name = call("device_name");
  ASSERT_THAT(name, IsOk());
  // The name depends on the machine, so only its type can be checked.
  EXPECT_TRUE(name.parsed().is_string());
}

}  // namespace
}  // namespace quip::app
