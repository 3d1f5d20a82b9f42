// Own-library outbox, acknowledgements, state and restart over a real temporary library.
#include "sync/own_outbox.h"

#include <gtest/gtest.h>

#include <set>

#include "store/media_path.h"
#include "sync/own_state.h"
#include "sync/placeholders.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::sync {
namespace {

using test::MemeSpec;
using test::TempLibrary;

// Shared reader for the tests below. A failed read records a non-fatal failure and hands back an
// empty outbox, so a caller has to check the size, or use at(0), before it touches an entry. The
// default limit of 50 is also the largest batch the outbox gives out.
LibraryOutbox outbox(TempLibrary& lib, uint64_t limit = 50) {
  auto out = read_library_outbox(lib.state(), limit);
  EXPECT_THAT(out, IsOk()) << (out.ok() ? "" : out.error());
  return out.ok() ? *out : LibraryOutbox{};
}

// An empty library still writes all four lists as empty arrays. Comparing the dumped text fixes
// the key order as well as the values.
TEST(LibraryOutbox, NothingWaiting) {
  TempLibrary lib;
  EXPECT_EQ(library_outbox_to_json(outbox(lib)).dump(),
            R"({"memes":[],"binders":[],"removedMemes":[],"removedBinders":[],"pending":0})");
}

TEST(LibraryOutbox, BatchSizeIsClamped) {
  // The limit is held to 1 through 50. UINT64_MAX guards the order of clamping and conversion:
  // cast to a signed type first, it would become -1 and end up as 1 instead of 50.
  const std::pair<uint64_t, int64_t> cases[] = {{0, 1}, {1, 1}, {7, 7}, {50, 50}, {51, 50},
                                                {1000, 50}, {UINT64_MAX, 50}};
  for (auto [limit, want] : cases) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(outbox_batch_size(limit), want);
  }
}

TEST(LibraryOutbox, OldestFirstWithPendingCount) {
  TempLibrary lib;
  for (int i = 0; i < 60; ++i) {
    // Created in reverse so that the selection's order is visible.
    lib.add_meme_with_file({.id = "m" + std::to_string(i), .created_at = 10000 - i});
  }
  // With created_at 1 this meme would lead the batch if the selection ignored the owner.
  lib.add_meme_with_file({.id = "theirs", .owner = "acct", .created_at = 1});
  for (int i = 0; i < 60; ++i) {
    add_binder(lib, {.id = "b" + std::to_string(i), .name = "B" + std::to_string(i), .shared = false, .position = 0,
                     .created_at = 7, .lib_dirty = 1});
  }
  // The mark of 5 makes this binder look like waiting work, so only its shared flag can keep it
  // out.
  add_binder(lib, {.id = "shared", .name = "S", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 5});

  auto out = outbox(lib, 50);
  ASSERT_EQ(out.memes.size(), 50u);
  // Meme i is created at 10000 - i, so m59 (9941) is the oldest and m0 (10000) the newest. The 50
  // oldest therefore run from m59 down to m10.
  EXPECT_EQ(out.memes.front().id, "m59");
  EXPECT_EQ(out.memes.back().id, "m10");
  // Pending counts waiting memes beyond the batch as well, 60 here against 50 returned, and
  // includes neither the binders nor the other owner's meme.
  EXPECT_EQ(out.pending, 60);
  EXPECT_EQ(out.binders.size(), 50u);
  for (const auto& b : out.binders) EXPECT_NE(b.id, "shared");
  // The limit applies to memes and binders separately, so a limit of 0, raised to 1, yields one of
  // each.
  EXPECT_EQ(outbox(lib, 0).memes.size(), 1u);
  EXPECT_EQ(outbox(lib, 0).binders.size(), 1u);
  EXPECT_EQ(outbox(lib, 1000).memes.size(), 50u);
}

// Reading does not take anything out of the outbox; only the acknowledgement does. The 120 memes
// go out as 50, 50 and 20, and the fourth read comes back empty and ends the loop.
TEST(LibraryOutbox, DrainsInBatchesWithAcknowledgements) {
  TempLibrary lib;
  for (int i = 0; i < 120; ++i) lib.add_meme_with_file({.id = "m" + std::to_string(1000 + i), .created_at = i});
  std::set<std::string> seen_ids;
  int batches = 0;
  while (true) {
    auto out = outbox(lib, 50);
    if (out.memes.empty()) break;
    ++batches;
    Sent sent;
    for (const auto& m : out.memes) {
      EXPECT_TRUE(seen_ids.insert(m.id).second) << m.id << " sent twice";
      // The acknowledgement returns the counter value that came with the meme, because a mark is
      // cleared only for that exact value.
      sent.memes.emplace_back(m.id, m.seen);
    }
    ASSERT_THAT(mark_library_sent(lib.state(), sent), IsOk());
    // Stops the loop if acknowledgements ever fail to clear marks, since the outbox would then
    // never run empty.
    ASSERT_LT(batches, 10);
  }
  EXPECT_EQ(batches, 3);
  EXPECT_EQ(seen_ids.size(), 120u);
  EXPECT_EQ(outbox(lib).pending, 0);
}

TEST(LibraryOutbox, MemeCarriesDataAndOnlyOwnBinders) {
  TempLibrary lib;
  add_binder(lib, {.id = "zeta", .name = "Z", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "alpha", .name = "A", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "shared", .name = "S", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  // Tags and binders are given out of order to show that the payload sorts them. The binders
  // themselves carry no mark, yet the meme still lists its own two and drops the shared one.
  lib.add_meme_with_file({.id = "m", .title = "T", .slug = "t", .template_ = "{\"x\":1}",
                .tags = {"b", "a"}, .binders = {"zeta", "shared", "alpha"}});
  auto out = outbox(lib);
  ASSERT_EQ(out.memes.size(), 1u);
  const Json j = library_outbox_to_json(out)["memes"][0];
  std::vector<std::string> keys;
  // Walking the object yields the keys in the order they were written, so this comparison pins the
  // order and not just the set of keys.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "sha256", "kind", "mime", "ext", "bytes", "width",
                                            "height", "createdAt", "data", "seen"}));
  EXPECT_EQ(j["data"]["binders"], Json::array({"alpha", "zeta"}));
  EXPECT_EQ(j["data"]["tags"], Json::array({"a", "b"}));
  // The template stays a string holding JSON text; it is not parsed into a nested object.
  EXPECT_EQ(j["data"]["template"], "{\"x\":1}");
  EXPECT_TRUE(j["data"]["layers"].is_null());
  EXPECT_GE(j["seen"].get<int64_t>(), 1);
}

// The newest project by its updated value is picked first, and only then is its content
// considered: the saved copy if there is one, otherwise the doc if nothing is unsaved, otherwise
// no layers. An older project never steps in, so "new" with unsaved work hides "old" although
// "old" could be sent.
TEST(LibraryOutbox, LayersSelection) {
  const std::string sha = "ab" + std::string(62, '1');
  struct Project { std::string id; int64_t updated; int64_t unsaved; std::optional<std::string> saved; };
  struct Case {
    const char* label;
    std::vector<Project> projects;
    std::optional<std::string> want_id;   // nullopt: layers null
    std::string want_doc;
  };
  const Case cases[] = {
      {"no project", {}, std::nullopt, ""},
      {"newest unsaved without saved copy hides older saved one",
       {{"old", 1, 0, std::nullopt}, {"new", 2, 1, std::nullopt}}, std::nullopt, ""},
      {"saved copy wins whatever unsaved holds", {{"p", 1, 1, "SAVED"}}, "p", "SAVED"},
      {"doc when saved and no saved copy", {{"p", 1, 0, std::nullopt}}, "p", "DOC p"},
      {"newest of several", {{"a", 1, 0, std::nullopt}, {"b", 3, 0, std::nullopt}, {"c", 2, 0, std::nullopt}},
       "b", "DOC b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh library for each case keeps the projects of one case from competing in the next.
    TempLibrary lib;
    lib.add_meme_with_file({.id = "m"});
    for (const auto& p : c.projects) lib.add_project(p.id, "m", "DOC " + p.id, p.updated, p.unsaved, p.saved);
    auto out = outbox(lib);
    ASSERT_EQ(out.memes.size(), 1u);
    const auto& layers = out.memes[0].data.layers;
    // Has to be fatal, because the block below dereferences want_id whenever layers are present.
    ASSERT_EQ(layers.has_value(), c.want_id.has_value());
    if (layers) {
      EXPECT_EQ(layers->id, *c.want_id);
      EXPECT_EQ(layers->name, "P " + *c.want_id);
      EXPECT_EQ(layers->doc, c.want_doc);
    }
  }
}

TEST(LibraryOutbox, LayersTravelWithPlaceholders) {
  TempLibrary lib;
  const std::string sha = lib.add_meme_with_file({.id = "m"});
  // The path is escaped before it goes into the JSON text, since a path with backslashes would
  // otherwise make the document invalid.
  const std::string doc = "{\"src\":\"" + json_escape_path(media_path(lib.media_dir(), sha, "png").string()) + "\"}";
  lib.add_project("p", "m", doc, 1, 0);
  auto out = outbox(lib);
  ASSERT_TRUE(out.memes.at(0).data.layers);
  // The local media directory is replaced by a placeholder, while the part below it stays: the
  // first two characters of the hash as a folder, then the hash and extension.
  EXPECT_EQ(out.memes[0].data.layers->doc, "{\"src\":\"{{media}}/" + sha.substr(0, 2) + "/" + sha + ".png\"}");
  // The layers travel as a JSON string holding the document.
  EXPECT_TRUE(library_outbox_to_json(out)["memes"][0]["data"]["layers"]["doc"].is_string());
}

TEST(LibraryMark, ClearsOnlyWhereTheCounterStillHoldsSeen) {
  TempLibrary lib;
  lib.add_meme_with_file({.id = "m", .title = "a", .lib_dirty = 2});
  auto out = outbox(lib);
  ASSERT_EQ(out.memes.at(0).seen, 2);
  // An edit while the batch is on its way.
  lib.exec("UPDATE memes SET title = 'b' WHERE id = 'm'");
  EXPECT_EQ(lib.lib_dirty("m"), 3);
  Sent sent;
  // Acknowledges the value that was read before the edit. The counter has moved from 2 to 3, so
  // the mark stays and the new title is still waiting to be sent.
  sent.memes = {{"m", 2}};
  ASSERT_THAT(mark_library_sent(lib.state(), sent), IsOk());
  EXPECT_EQ(lib.lib_dirty("m"), 3);
  sent.memes = {{"m", 3}};
  ASSERT_THAT(mark_library_sent(lib.state(), sent), IsOk());
  EXPECT_EQ(lib.lib_dirty("m"), 0);
  ASSERT_THAT(mark_library_sent(lib.state(), sent), IsOk());  // twice: nothing further
  // An id that matches no meme is accepted without an error.
  sent.memes = {{"nobody", 1}};
  EXPECT_THAT(mark_library_sent(lib.state(), sent), IsOk());
}

// Removals have their own cap of 200, independent of the batch limit of 50 used here.
// Acknowledging them deletes the listed entries, so the next read brings the remaining 50.
TEST(LibraryMark, RemovalsListAtMost200AndAcknowledge) {
  TempLibrary lib;
  for (int i = 0; i < 250; ++i) lib.exec("INSERT INTO lib_removals (kind, id) VALUES ('meme', 'r" + std::to_string(i) + "')");
  lib.exec("INSERT INTO lib_removals (kind, id) VALUES ('binder', 'b1')");
  auto out = outbox(lib);
  ASSERT_EQ(out.removed_memes.size(), 200u);
  EXPECT_EQ(out.removed_binders, std::vector<std::string>{"b1"});
  Sent sent;
  sent.removed_memes = out.removed_memes;
  sent.removed_binders = out.removed_binders;
  ASSERT_THAT(mark_library_sent(lib.state(), sent), IsOk());
  auto next = outbox(lib);
  EXPECT_EQ(next.removed_memes.size(), 50u);
  EXPECT_TRUE(next.removed_binders.empty());
}

TEST(LibraryMark, FailureMidwayKeepsEarlierStatements) {
  TempLibrary lib;
  for (const char* id : {"a", "b", "c"}) lib.add_meme_with_file({.id = id, .lib_dirty = 1});
  add_binder(lib, {.id = "bx", .name = "X", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 1});
  lib.exec("INSERT INTO lib_removals (kind, id) VALUES ('meme', 'gone')");
  // Makes the second UPDATE on memes fail: "a" is already cleared when "b" hits the error.
  lib.inject_fault("memes", "UPDATE", 2);
  Sent sent;
  sent.memes = {{"a", 1}, {"b", 1}, {"c", 1}};
  sent.binders = {{"bx", 1}};
  sent.removed_memes = {"gone"};
  auto st = mark_library_sent(lib.state(), sent);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("injected fault"), std::string::npos);
  lib.clear_faults();
  // The marks are not cleared as one transaction. What was done before the failure stays, and
  // everything after it, including the binder and the removal, is left waiting for another
  // attempt.
  EXPECT_EQ(lib.lib_dirty("a"), 0);
  EXPECT_EQ(lib.lib_dirty("b"), 1);
  EXPECT_EQ(lib.lib_dirty("c"), 1);
  EXPECT_EQ(lib.count("SELECT lib_dirty FROM binders WHERE id = 'bx'"), 1);
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM lib_removals"), 1);
}

// Surrounding quotes are stripped even when nested or uneven, as in three before 42 and one after.
// Whatever is left must be a whole signed 64-bit number; spaces, fractions, exponents and values
// out of range give 0 rather than an error or a clamped value.
TEST(LibraryState, CursorTextIsReadLeniently) {
  struct Case { const char* text; int64_t want; };
  const Case cases[] = {
      {"123", 123}, {"\"123\"", 123}, {"\"\"\"42\"", 42}, {"+5", 5}, {"-5", -5},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0}, {"-9223372036854775809", 0}, {" 1", 0}, {"1 ", 0},
      {"1.5", 0}, {"1e3", 0}, {"null", 0}, {"", 0}, {"+", 0}, {"\"\"", 0}, {"\" 1\"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cursor_text(c.text), c.want);
  }
}

TEST(LibraryState, ReportsCursorAndOwnPendingMemes) {
  TempLibrary lib;
  auto st = read_library_state(lib.state());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(library_state_to_json(*st).dump(), R"({"cursor":0,"pending":0})");
  lib.add_meme_with_file({.id = "own"});
  lib.add_meme_with_file({.id = "clean", .lib_dirty = 0});
  lib.add_meme_with_file({.id = "theirs", .owner = "acct", .lib_dirty = 4});
  add_binder(lib, {.id = "b", .name = "B", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 3});
  // The stored value includes its quotes, which ties this read to the lenient parsing above.
  lib.exec("INSERT INTO settings (key, value) VALUES ('libraryCursor', '\"17\"')");
  st = read_library_state(lib.state());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->cursor, 17);
  // Only "own" counts: "clean" has no mark, "theirs" has another owner, and waiting binders are
  // not part of the number.
  EXPECT_EQ(st->pending, 1);
}

TEST(LibraryRestart, RaisesEveryOwnMarkAndResetsTheCursor) {
  TempLibrary lib;
  // Even with nothing to mark, a restart writes the cursor row with 0.
  ASSERT_THAT(restart_library_sync(lib.state()), IsOk());  // empty library
  EXPECT_EQ(*lib.text("SELECT value FROM settings WHERE key = 'libraryCursor'"), "0");
  lib.add_meme_with_file({.id = "zero", .lib_dirty = 0});
  lib.add_meme_with_file({.id = "two", .lib_dirty = 2});
  lib.add_meme_with_file({.id = "theirs", .owner = "acct", .lib_dirty = 0});
  add_binder(lib, {.id = "own", .name = "O", .shared = false, .position = 0, .created_at = 7, .lib_dirty = 0});
  add_binder(lib, {.id = "shared", .name = "S", .shared = true, .position = 0, .created_at = 7, .lib_dirty = 0});
  lib.exec("INSERT INTO lib_removals (kind, id) VALUES ('meme', 'x'), ('binder', 'y')");
  // The first restart already created this row, so a plain insert would collide with its key.
  lib.exec("INSERT INTO settings (key, value) VALUES ('libraryCursor', '99') ON CONFLICT(key) DO UPDATE SET value = '99'");
  ASSERT_THAT(restart_library_sync(lib.state()), IsOk());
  EXPECT_EQ(lib.lib_dirty("zero"), 1);
  // Marks are raised by one instead of being set to 1. An acknowledgement for the earlier value 2
  // thus no longer matches, and the meme is still sent again.
  EXPECT_EQ(lib.lib_dirty("two"), 3);
  EXPECT_EQ(lib.lib_dirty("theirs"), 0);
  EXPECT_EQ(lib.count("SELECT lib_dirty FROM binders WHERE id = 'own'"), 1);
  EXPECT_EQ(lib.count("SELECT lib_dirty FROM binders WHERE id = 'shared'"), 0);
  // Waiting removals are discarded by a restart, not sent again.
  EXPECT_EQ(lib.count("SELECT COUNT(*) FROM lib_removals"), 0);
  auto st = read_library_state(lib.state());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->cursor, 0);
  EXPECT_EQ(st->pending, 2);
}

}  // namespace
}  // namespace quip::sync
