// Library commands over a real temporary library, through the loopback bridge.
#include <filesystem>
#include <thread>

#include <sqlite3.h>

#include "bridge_fixture.h"
#include "commands/memes/bootstrap_answer.h"
#include "store/media_path.h"
#include "store/meme_columns.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::IsOk;

namespace quip::app::test {
namespace {

namespace fs = std::filesystem;
using LibraryCommands = BridgeFixture;

void exec(quip::AppState& state, const std::string& sql) {
  auto lock = state.db->lock();
  auto st = state.db->exec(sql);
  ASSERT_THAT(st, IsOk());
}

// `n` memes m00001.. "Meme 1".., two to a time stamp, so that the list's order within one time
// (latest stored first) must hold at every cut; every third one with a tag, every fifth one in
// the binder b1 (which must exist).
void fill_numbered(quip::AppState& state, int64_t n) {
  exec(state, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
                  ") INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, created_at, updated_at) "
                  "SELECT printf('m%05d', i), printf('%064d', i), 'image', 'image/png', 'png', i, "
                  "printf('Meme %d', i), i / 2, i / 2 FROM n");
  exec(state, "INSERT INTO tags (meme_id, tag) SELECT id, 'tag' || (bytes % 7) FROM memes WHERE bytes % 3 = 0");
  exec(state, "INSERT INTO binder_memes (binder_id, meme_id, added_at) SELECT 'b1', id, 1 FROM memes WHERE bytes % 5 = 0");
}

TEST_F(LibraryCommands, BootstrapCarriesEverythingInOrder) {
  json meme = ingest(make_png(4, 2, pack_rgba(10, 20, 30)), {{"x-title", "First"}});
  ok("upsert_binder", {{"binder", {{"id", "b1"}, {"name", "Cats"}}}});
  ok("set_setting", {{"key", "theme"}, {"value", "dark"}});
  json boot = ok("bootstrap");
  std::vector<std::string> keys;
  for (auto it = boot.begin(); it != boot.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"memes", "binders", "settings", "mediaDir", "thumbsDir", "platform", "version"}));
  ASSERT_EQ(boot["memes"].size(), 1u);
  EXPECT_EQ(boot["memes"][0]["id"], meme["id"]);
  EXPECT_EQ(boot["memes"][0]["title"], "First");
  EXPECT_EQ(boot["binders"][0]["name"], "Cats");
  EXPECT_EQ(boot["settings"]["theme"], "dark");
  EXPECT_EQ(boot["mediaDir"], state_->media_dir.string());
  EXPECT_EQ(boot["platform"], "linux");
  EXPECT_EQ(ok("list_memes").size(), 1u);
  EXPECT_EQ(ok("list_binders").size(), 1u);
  // The meme list written inside the answer is the list the store writes on its own.
  EXPECT_EQ(boot["memes"], ok("list_memes"));
  EXPECT_EQ(boot["binders"], ok("list_binders"));
  // The page's form: the same answer with the list in columns, in blocks, each path left to the
  // page to build from the media folder the answer carries (store/meme_columns.h).
  json columns = ok("bootstrap", {{"form", "columns"}});
  keys.clear();
  for (auto it = columns.begin(); it != columns.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"memes", "binders", "settings", "mediaDir", "thumbsDir", "platform", "version"}));
  ASSERT_EQ(columns["memes"]["blocks"].size(), 1u);
  EXPECT_EQ(columns["memes"]["blocks"][0]["count"], 1);
  EXPECT_EQ(columns["memes"]["blocks"][0]["id"], json::array({meme["id"]}));
  EXPECT_EQ(columns["memes"]["blocks"][0]["path"], json::parse(R"({"at":[],"v":[]})"));
  columns.erase("memes");
  boot.erase("memes");
  EXPECT_EQ(columns, boot);
  EXPECT_EQ(ok("bootstrap", {{"form", "list"}})["memes"], ok("list_memes"));
  Reply odd = call("bootstrap", {{"form", "rows"}});
  EXPECT_EQ(odd.body, "Unknown bootstrap form: rows");
}

// The answer built ahead at start is given to the first ask only while the database holds
// what it held then: a write through a command or through another connection makes the ask read
// the library again.
TEST_F(LibraryCommands, BootstrapBuiltAheadIsGivenOnlyWhileNothingWasWritten) {
  json meme = ingest(make_png(4, 2, pack_rgba(10, 20, 30)), {{"x-title", "First"}});
  const json columns = {{"form", "columns"}};
  // Each case starts as the application does: a fresh slot, built before the first ask.
  std::shared_ptr<BootstrapAhead> ahead;
  auto built_ahead = [&] {
    ahead = std::make_shared<BootstrapAhead>();
    harness_->app().manage<BootstrapAhead>(ahead);
    ahead->build(*state_);
  };
  auto take = [&] {
    auto lock = state_->db->lock();
    return ahead->take(*state_);
  };

  built_ahead();
  exec(*state_, "UPDATE memes SET title = 'Behind its back' WHERE 0");  // runs, changes no row
  const std::optional<std::string> built = take();
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, call("bootstrap", columns).body);
  EXPECT_FALSE(take());  // given once
  ahead->build(*state_);  // a build the first ask came before holds nothing
  EXPECT_FALSE(take());
  // The page's ask takes it; the list form leaves it.
  built_ahead();
  EXPECT_EQ(call("bootstrap").value()["memes"][0]["title"], "First");
  EXPECT_EQ(call("bootstrap", columns).body, *built);
  EXPECT_FALSE(take());

  built_ahead();
  ok("set_setting", {{"key", "theme"}, {"value", "dark"}});
  EXPECT_EQ(ok("bootstrap", columns)["settings"]["theme"], "dark");

  built_ahead();
  {
    auto lock = state_->db->lock();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(sqlite3_db_filename(state_->db->raw(), "main"), &other), SQLITE_OK);
    const std::string sql = "UPDATE memes SET title = 'Elsewhere' WHERE id = '" + meme["id"].get<std::string>() + "'";
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
  EXPECT_EQ(ok("bootstrap", columns)["memes"]["blocks"][0]["title"], json::array({"Elsewhere"}));
}

// Asked with the version of the answer the page holds, bootstrap answers what changed since:
// the memes added or changed with the id that follows each in the whole list, the ids removed,
// binders and settings only when they changed; a version it cannot answer gets the whole.
TEST_F(LibraryCommands, BootstrapSinceAVersionAnswersWhatChanged) {
  const json older = ingest(make_png(4, 2, pack_rgba(10, 20, 30)), {{"x-title", "Older"}});
  const json newer = ingest(make_png(4, 2, pack_rgba(40, 50, 60)), {{"x-title", "Newer"}});
  ok("upsert_binder", {{"binder", {{"id", "b1"}, {"name", "Cats"}}}});
  auto keys_of = [](const json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
  };
  const json whole = ok("bootstrap", {{"form", "columns"}});
  const std::string v0 = whole["version"];
  EXPECT_EQ(ok("bootstrap", {{"form", "columns"}})["version"], v0) << "nothing written, the same version";
  auto since = [&](const std::string& v) { return ok("bootstrap", {{"form", "columns"}, {"since", v}}); };

  json none = since(v0);
  EXPECT_EQ(keys_of(none), (std::vector<std::string>{"since", "memes", "next", "removed", "mediaDir", "thumbsDir",
                                                     "platform", "version"}));
  EXPECT_EQ(none["since"], v0);
  EXPECT_EQ(none["memes"]["count"], 0);
  EXPECT_EQ(none["version"], v0);

  ok("update_meme", {{"id", newer["id"]}, {"patch", {{"title", "Renamed"}}}});
  json edit = since(v0);
  EXPECT_EQ(edit["memes"]["id"], json::array({newer["id"]}));
  EXPECT_EQ(edit["memes"]["title"], json::array({"Renamed"}));
  EXPECT_EQ(edit["next"], json::array({older["id"]}));
  EXPECT_EQ(edit["removed"], json::array());
  EXPECT_FALSE(edit.contains("binders") || edit.contains("settings"));
  const std::string v1 = edit["version"];
  EXPECT_NE(v1, v0);

  ok("set_membership", {{"binderId", "b1"}, {"memeId", older["id"]}, {"member", true}});
  ok("set_setting", {{"key", "theme"}, {"value", "dark"}});
  json member = since(v1);
  EXPECT_EQ(member["memes"]["id"], json::array({older["id"]}));
  EXPECT_EQ(member["next"], json::array({nullptr}));
  EXPECT_EQ(member["binders"], ok("list_binders"));
  EXPECT_EQ(member["settings"]["theme"], "dark");

  ok("delete_meme", {{"id", older["id"]}});
  json gone = since(member["version"]);
  EXPECT_EQ(gone["memes"]["count"], 0);
  EXPECT_EQ(gone["removed"], json::array({older["id"]}));
  EXPECT_EQ(gone["binders"][0]["count"], 0);
  // Since the first version: both memes' changes at once, the deleted one as removed.
  json both = since(v0);
  EXPECT_EQ(both["memes"]["id"], json::array({newer["id"]}));
  EXPECT_EQ(both["removed"], json::array({older["id"]}));

  for (const char* bad : {"", "nonsense", "1.2.3"}) {
    SCOPED_TRACE(bad);
    json again = since(bad);
    EXPECT_FALSE(again.contains("since"));
    EXPECT_EQ(again["memes"]["blocks"][0]["id"], json::array({newer["id"]}));
    EXPECT_EQ(again["settings"]["theme"], "dark");
  }
  // The list form is always whole.
  EXPECT_EQ(ok("bootstrap", {{"form", "list"}, {"since", v0}})["memes"], ok("list_memes"));
}

// `part: "first"` answers the first screen: the first memes of the whole list, everything else
// as the whole answer has it, and the library's size; a library that small is answered whole.
TEST_F(LibraryCommands, BootstrapFirstPartIsTheHeadOfTheWholeAnswer) {
  ok("upsert_binder", {{"binder", {{"id", "b1"}, {"name", "Cats"}}}});
  const json small = ok("bootstrap", {{"form", "columns"}, {"part", "first"}});
  EXPECT_EQ(small["total"], 0);
  EXPECT_EQ(small["memes"]["count"], 0);
  const int64_t n = kFirstScreenMemes + 5;
  fill_numbered(*state_, n);
  ok("set_setting", {{"key", "theme"}, {"value", "dark"}});
  for (const char* form : {"columns", "list"}) {
    SCOPED_TRACE(form);
    json whole = ok("bootstrap", {{"form", form}});
    json first = ok("bootstrap", {{"form", form}, {"part", "first"}});
    EXPECT_EQ(first["total"], n);
    if (std::string(form) == "list") {
      ASSERT_EQ(first["memes"].size(), size_t(kFirstScreenMemes));
      for (size_t i = 0; i < first["memes"].size(); ++i) ASSERT_EQ(first["memes"][i], whole["memes"][i]) << i;
    } else {
      EXPECT_EQ(first["memes"]["count"], kFirstScreenMemes);
      for (const char* column : {"id", "title", "createdAt"}) {
        SCOPED_TRACE(column);
        json head = whole["memes"]["blocks"][0][column];
        head.erase(head.begin() + kFirstScreenMemes, head.end());
        EXPECT_EQ(first["memes"][column], head);
      }
      EXPECT_EQ(first["memes"]["tags"]["counts"].size(), size_t(kFirstScreenMemes));
    }
    first.erase("memes");
    first.erase("total");
    whole.erase("memes");
    EXPECT_EQ(first, whole);
  }
  EXPECT_EQ(call("bootstrap", {{"form", "columns"}, {"part", "last"}}).body, "Unknown bootstrap part: last");

  // Built ahead: the first screen before the whole answer; given once, while nothing was
  // written, and a whole ask leaves it no more.
  const json first_ask = {{"form", "columns"}, {"part", "first"}};
  const std::string fresh = call("bootstrap", first_ask).body;
  auto ahead = std::make_shared<BootstrapAhead>();
  harness_->app().manage<BootstrapAhead>(ahead);
  ahead->wait_while_building();  // no build runs: at once
  ahead->build(*state_);
  EXPECT_EQ(call("bootstrap", first_ask).body, fresh);
  {
    auto lock = state_->db->lock();
    EXPECT_FALSE(ahead->take_first(*state_));
  }
  ahead = std::make_shared<BootstrapAhead>();
  harness_->app().manage<BootstrapAhead>(ahead);
  ahead->build(*state_);
  call("bootstrap", {{"form", "columns"}});
  {
    auto lock = state_->db->lock();
    EXPECT_FALSE(ahead->take_first(*state_));
  }
  // Asks while the build runs get the same answers, whichever of them takes the lock first.
  const std::string whole = call("bootstrap", {{"form", "columns"}}).body;
  ahead = std::make_shared<BootstrapAhead>();
  harness_->app().manage<BootstrapAhead>(ahead);
  std::thread builder([&] { ahead->build(*state_); });
  const std::string during = call("bootstrap", first_ask).body;
  const std::string whole_during = call("bootstrap", {{"form", "columns"}}).body;
  builder.join();
  EXPECT_EQ(during, fresh);
  EXPECT_EQ(whole_during, whole);
}

// A caller that takes the answer in parts (the shell) gets each block of a whole library's list
// as it is read, and its parts and then the rest are the whole answer, text for text: read by the
// ask itself, built ahead before the ask, or being built while it comes. An answer built ahead
// before a write is not given; nor is one given twice.
TEST_F(LibraryCommands, BootstrapInPartsIsTheWholeAnswerBlockByBlock) {
  ok("upsert_binder", {{"binder", {{"id", "b1"}, {"name", "Cats"}}}});
  const int64_t n = quip::kColumnBlockMemes + 3;
  fill_numbered(*state_, n);
  const json columns = {{"form", "columns"}};
  const std::string whole = call("bootstrap", columns).body;
  struct Streamed {
    std::vector<std::string> parts;
    std::string rest;
    std::string joined() const {
      std::string all;
      for (const std::string& p : parts) all += p;
      return all + rest;
    }
  };
  auto streamed = [&](const json& args = json{{"form", "columns"}}) {
    Streamed out;
    CommandCall c = CommandCall::with_args("bootstrap", args);
    c.answer_part = [&out](std::string part) { out.parts.push_back(std::move(part)); };
    CommandResult r = harness_->dispatcher().call(std::move(c));
    EXPECT_TRUE(r.ok()) << r.error();
    out.rest = std::move(r).take_json_body();
    return out;
  };
  auto fresh_ahead = [&] {
    auto ahead = std::make_shared<BootstrapAhead>();
    harness_->app().manage<BootstrapAhead>(ahead);
    return ahead;
  };

  Streamed read = streamed();
  ASSERT_EQ(read.parts.size(), 2u) << "a part a block";
  EXPECT_EQ(read.parts[0].rfind("{\"memes\":{\"mediaDir\":", 0), 0u);
  EXPECT_NE(read.parts[0].find(",\"blocks\":[\n{"), std::string::npos);
  EXPECT_EQ(read.parts[1].rfind("\n,{", 0), 0u);
  EXPECT_EQ(read.joined(), whole);
  EXPECT_EQ(streamed({{"form", "list"}}).parts.size(), 0u) << "records come whole";

  auto ahead = fresh_ahead();
  ahead->build(*state_);
  Streamed built = streamed();
  EXPECT_EQ(built.parts.size(), 2u);
  EXPECT_EQ(built.joined(), whole);
  {
    auto lock = state_->db->lock();
    EXPECT_FALSE(ahead->take(*state_)) << "given once";
  }
  EXPECT_EQ(streamed().joined(), whole);

  ahead = fresh_ahead();
  ahead->build(*state_);
  exec(*state_, "UPDATE memes SET title = 'Renamed' WHERE id = 'm00001'");
  const std::string again = streamed().joined();
  EXPECT_NE(again.find("\"Renamed\""), std::string::npos) << "read again, not the answer built before the write";
  const std::string renamed = call("bootstrap", columns).body;
  EXPECT_EQ(again, renamed);

  for (int round = 0; round < 3; ++round) {
    ahead = fresh_ahead();
    std::thread builder([&] { ahead->build(*state_); });
    Streamed during = streamed();
    builder.join();
    EXPECT_EQ(during.joined(), renamed) << round;
  }
}

TEST_F(LibraryCommands, UpdateEmitsOnlyForAnExistingMeme) {
  json meme = ingest(make_png(2, 2, pack_rgba(1, 1, 1)));
  reset_events();
  json updated = ok("update_meme", {{"id", meme["id"]}, {"patch", {{"title", "Renamed"}, {"tags", {"Cat", "cat"}}}}});
  EXPECT_EQ(updated["title"], "Renamed");
  EXPECT_EQ(updated["tags"], json::array({"cat"}));
  EXPECT_EQ(updated["dirty"], true);
  EXPECT_EQ(library_changed_count(), 1);
  Reply missing = call("update_meme", {{"id", "nope"}, {"patch", {{"title", "x"}}}});
  EXPECT_EQ(missing.body, "No such meme");
  // Sent as text: a JSON value built here would already have dropped the first key.
  httplib::Headers h = {{"x-quipstack-secret", server_->secret()}};
  std::string text = R"({"id":")" + meme["id"].get<std::string>() + R"(","patch":{"title":"a","title":"b"}})";
  auto raw = client_->Post("/cmd/update_meme", h, text, "application/json");
  ASSERT_TRUE(raw);
  Reply dup{raw->status, raw->get_header_value("Content-Type"), raw->body};
  // The bridge keeps duplicate keys visible to the record reader, which refuses them.
  EXPECT_EQ(dup.status, 400);
  EXPECT_NE(dup.body.find("duplicate field `title`"), std::string::npos) << dup.body;
  EXPECT_EQ(library_changed_count(), 1);
}

TEST_F(LibraryCommands, DeleteKeepsSharedFilesAndEmitsEvenForUnknownIds) {
  std::string bytes = make_png(3, 3, pack_rgba(5, 5, 5));
  json a = ingest(bytes);
  json b = ingest(bytes, {{"x-distinct", "1"}, {"x-template", "t"}});
  ASSERT_NE(a["id"], b["id"]);
  std::string path = a["path"];
  reset_events();
  EXPECT_EQ(ok("delete_meme", {{"id", a["id"]}}), json(nullptr));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(ok("delete_meme", {{"id", b["id"]}}), json(nullptr));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(ok("delete_meme", {{"id", "unknown"}}), json(nullptr));
  EXPECT_EQ(library_changed_count(), 3);
}

TEST_F(LibraryCommands, MembershipsAndBinderDeletion) {
  json own = ingest(make_png(2, 2, pack_rgba(1, 0, 0)));
  json theirs_only_here = ingest(make_png(2, 2, pack_rgba(2, 0, 0)));
  json theirs_elsewhere = ingest(make_png(2, 2, pack_rgba(3, 0, 0)));
  ok("upsert_binder", {{"binder", {{"id", "shared"}, {"name", "Shared"}, {"shared", true}}}});
  ok("upsert_binder", {{"binder", {{"id", "other"}, {"name", "Other"}}}});
  for (const json& m : {own, theirs_only_here, theirs_elsewhere}) {
    ok("set_membership", {{"binderId", "shared"}, {"memeId", m["id"]}, {"member", true}});
  }
  ok("set_membership", {{"binderId", "other"}, {"memeId", theirs_elsewhere["id"]}, {"member", true}});
  exec(*state_, "UPDATE memes SET owner_id = 'friend' WHERE id IN ('" + theirs_only_here["id"].get<std::string>() +
                    "', '" + theirs_elsewhere["id"].get<std::string>() + "')");
  reset_events();
  ok("delete_binder", {{"id", "shared"}, {"dropOthers", true}});
  EXPECT_EQ(library_changed_count(), 1);
  json memes = ok("list_memes");
  std::set<std::string> ids;
  for (const auto& m : memes) ids.insert(m["id"]);
  EXPECT_TRUE(ids.count(own["id"]));
  EXPECT_FALSE(ids.count(theirs_only_here["id"]));
  EXPECT_TRUE(ids.count(theirs_elsewhere["id"]));
  EXPECT_FALSE(fs::exists(theirs_only_here["path"].get<std::string>()));
  // Without dropOthers every meme stays and only loses the binder.
  ok("set_membership", {{"binderId", "other"}, {"memeId", own["id"]}, {"member", true}});
  ok("delete_binder", {{"id", "other"}, {"dropOthers", false}});
  EXPECT_EQ(ok("list_memes").size(), 2u);
  EXPECT_EQ(ok("list_binders").size(), 0u);
}

TEST_F(LibraryCommands, IngestBytesReadsItsHeaders) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string title;
  } cases[] = {
      {"title wins", {{"x-title", "Given%20title"}, {"x-name", "file_name.png"}}, "Given title"},
      {"title from the name", {{"x-name", "funny_cat-pic.png"}}, ""},
      {"no title", {}, ""},
  };
  uint8_t shade = 40;
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    json m = ingest(make_png(2, 2, pack_rgba(shade++, 0, 0)), c.headers);
    if (std::string(c.label) == "title from the name") {
      EXPECT_FALSE(m["title"].get<std::string>().empty());
      EXPECT_EQ(m["title"].get<std::string>().find(".png"), std::string::npos);
    } else {
      EXPECT_EQ(m["title"], c.title);
    }
  }
  json tagged = ingest(make_png(2, 2, pack_rgba(90, 0, 0)), {{"x-tags", "Cats,dogs"}, {"x-source", "https%3A%2F%2Fexample.com"}});
  EXPECT_EQ(tagged["tags"].size(), 2u);
  EXPECT_EQ(tagged["sourceUrl"], "https://example.com");
  std::string same = make_png(2, 2, pack_rgba(91, 0, 0));
  json first = ingest(same);
  EXPECT_EQ(ingest(same)["id"], first["id"]);
  EXPECT_EQ(ingest(same, {{"x-distinct", ""}})["id"], first["id"]);  // empty counts as absent
  EXPECT_NE(ingest(same, {{"x-distinct", "0"}, {"x-template", "{}"}})["id"], first["id"]);
  Reply junk = call_raw("ingest_bytes", "definitely not media");
  EXPECT_EQ(junk.status, 400);
  EXPECT_EQ(junk.body, "That isn't an image, GIF or video Quipstack can read.");
}

TEST_F(LibraryCommands, IngestPathsKeepsGoingAndReportsFailures) {
  quip::test::TempDir files;
  quip::test::write_file(files / "good_one.png", make_png(2, 2, pack_rgba(7, 7, 7)));
  reset_events();
  json mixed = ok("ingest_paths", {{"paths", {(files / "good_one.png").string(), (files / "missing.png").string()}}, {"binderId", nullptr}});
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(library_changed_count(), 1);
  Reply none = call("ingest_paths", {{"paths", {(files / "a.png").string(), (files / "b.png").string()}}});
  EXPECT_EQ(none.status, 400);
  EXPECT_NE(none.body.find('\n'), std::string::npos);
  EXPECT_EQ(library_changed_count(), 2);
  EXPECT_EQ(ok("ingest_paths", {{"paths", json::array()}}), json::array());
}

TEST_F(LibraryCommands, SaveThumbWritesOneFilePerDigest) {
  std::string bytes = make_gif();
  json a = ingest(bytes);
  EXPECT_EQ(call("save_thumb").body, "Expected raw bytes");
  EXPECT_EQ(call_raw("save_thumb", "webp").body, "missing id");
  EXPECT_EQ(call_raw("save_thumb", "webp", {{"x-id", "nope"}}).body, "No such meme");
  reset_events();
  Reply r = call_raw("save_thumb", "WEBPDATA", {{"x-id", a["id"]}, {"x-width", "640"}, {"x-height", "480"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(library_changed_count(), 0);
  fs::path thumb = state_->thumbs_dir / (a["sha256"].get<std::string>() + ".webp");
  EXPECT_EQ(quip::test::read_file(thumb), "WEBPDATA");
  json after = ok("list_memes")[0];
  EXPECT_EQ(after["thumb"], thumb.string());
  // A meme that knows its width keeps its size.
  EXPECT_EQ(after["width"], 1);
}

}  // namespace
}  // namespace quip::app::test

namespace quip::app::test {
namespace {

TEST_F(LibraryCommands, FailedChangesEmitNothingAndKeepFiles) {
  json m = ingest(make_png(2, 2, pack_rgba(66, 0, 0)));
  {
    auto lock = state_->db->lock();
    ASSERT_THAT(state_->db->exec("CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON memes "
                                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"), IsOk());
  }
  reset_events();
  Reply r = call("delete_meme", {{"id", m["id"]}});
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("disk says no"), std::string::npos) << r.body;
  EXPECT_TRUE(std::filesystem::exists(m["path"].get<std::string>()));
  EXPECT_EQ(ok("list_memes").size(), 1u);
  EXPECT_EQ(call_raw("ingest_bytes", "not media").status, 400);
  EXPECT_EQ(call("set_membership", {{"binderId", "b"}, {"memeId", m["id"]}}).status, 400);
  EXPECT_EQ(library_changed_count(), 0);
}

}  // namespace
}  // namespace quip::app::test
