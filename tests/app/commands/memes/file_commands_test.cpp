// Drag paths, reveal, saves, reading and replacing media.
#include <filesystem>

#include "bridge_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::IsOk;

namespace quip::app::test {
namespace {

namespace fs = std::filesystem;
using FileCommands = BridgeFixture;

// The title header is percent-decoded before it becomes a file name: "Drag%20me" is "Drag me",
// which lands on disk as drag-me.png.
TEST_F(FileCommands, DragAndRenderPathsLieInTheWorkFolder) {
  json m = ingest(make_png(2, 2, pack_rgba(3, 3, 3)), {{"x-title", "Drag%20me"}});
  json path = ok("drag_path", {{"id", m["id"]}});
  EXPECT_EQ(fs::path(path.get<std::string>()).filename(), "drag-me.png");
  EXPECT_TRUE(fs::exists(path.get<std::string>()));
  // A search from the end limited to position 0 can match only at the very start, so a result of 0
  // means the path begins with the work folder.
  EXPECT_EQ(path.get<std::string>().rfind(state_->work_dir.string(), 0), 0u);
  // No name is sent here, so the file is called meme, and its extension follows the GIF bytes.
  // Bytes of no known kind are refused, as the next call shows.
  json render = call_raw("render_path", make_gif()).value();
  EXPECT_EQ(fs::path(render.get<std::string>()).filename(), "meme.gif");
  EXPECT_EQ(call_raw("render_path", "junk").body, "Unrecognised render output");
  EXPECT_EQ(call("drag_path", {{"id", "nope"}}).body, "No such meme");
}

TEST_F(FileCommands, RevealGoesToThePlatform) {
  json m = ingest(make_png(2, 2, pack_rgba(4, 4, 4)));
  ok("reveal_meme", {{"id", m["id"]}});
  // Stops the test here if nothing was revealed, since the next line indexes the first entry.
  ASSERT_EQ(platform_->reveals().size(), 1u);
  EXPECT_EQ(platform_->reveals()[0].string(), m["path"].get<std::string>());
  platform_->set_reveal_error("No such file or directory");
  EXPECT_EQ(call("reveal_meme", {{"id", m["id"]}}).body, "No such file or directory");
}

TEST_F(FileCommands, SavesGoOnlyWhereTheSaveDialogPointed) {
  quip::test::TempDir out;
  json m = ingest(make_png(2, 2, pack_rgba(6, 6, 6)));
  platform_->set_saves_allowed(false);
  const char* refused = "Choose where to save it in the save dialog first.";
  // Both save commands ask the platform before writing: each gives the same sentence, and neither
  // target file may appear.
  EXPECT_EQ(call_raw("save_bytes", "abc", {{"x-path", (out / "x.png").string()}}).body, refused);
  EXPECT_EQ(call("save_meme_as", {{"id", m["id"]}, {"dest", (out / "copy.png").string()}}).body, refused);
  EXPECT_FALSE(fs::exists(out / "x.png"));
  EXPECT_FALSE(fs::exists(out / "copy.png"));
  // The same path and bytes now succeed, so the earlier refusal came from the platform's answer
  // alone.
  platform_->set_saves_allowed(true);
  EXPECT_EQ(call_raw("save_bytes", "abc", {{"x-path", (out / "x.png").string()}}).status, 200);
}

TEST_F(FileCommands, SavesGoToAbsolutePathsOnly) {
  quip::test::TempDir out;
  EXPECT_EQ(call_raw("save_bytes", "abc").body, "missing path");
  EXPECT_EQ(call_raw("save_bytes", "abc", {{"x-path", "relative.png"}}).body, "Choose a full path to save to.");
  // The header decodes to a path with a NUL byte inside, which is answered like an absent path
  // instead of being cut short at "a".
  EXPECT_EQ(call_raw("save_bytes", "abc", {{"x-path", (out / "a%00b").string()}}).body, "missing path");
  ASSERT_EQ(call_raw("save_bytes", "abc", {{"x-path", (out / "x.png").string()}}).status, 200);
  EXPECT_EQ(quip::test::read_file(out / "x.png"), "abc");
  // Saving over an existing file replaces its whole content: "abc" becomes "defg".
  ASSERT_EQ(call_raw("save_bytes", "defg", {{"x-path", (out / "x.png").string()}}).status, 200);
  EXPECT_EQ(quip::test::read_file(out / "x.png"), "defg");
  // The parent folder does not exist and is not created for the caller. Only the status and a
  // non-empty message are checked, so the exact wording stays free.
  Reply no_folder = call_raw("save_bytes", "abc", {{"x-path", (out / "missing" / "x.png").string()}});
  EXPECT_EQ(no_folder.status, 400);
  EXPECT_FALSE(no_folder.body.empty());

  std::string bytes = make_png(2, 2, pack_rgba(5, 5, 5));
  json m = ingest(bytes);
  ASSERT_EQ(call("save_meme_as", {{"id", m["id"]}, {"dest", (out / "copy.png").string()}}).status, 200);
  EXPECT_EQ(quip::test::read_file(out / "copy.png"), bytes);
  // The destination is the meme's own stored file. It has to be refused with the bytes intact,
  // because writing a file onto itself could empty it before it is read.
  Reply own = call("save_meme_as", {{"id", m["id"]}, {"dest", m["path"]}});
  EXPECT_EQ(own.status, 400);
  EXPECT_EQ(quip::test::read_file(m["path"].get<std::string>()), bytes);
  EXPECT_EQ(call("save_meme_as", {{"id", m["id"]}, {"dest", "rel.png"}}).body, "Choose a full path to save to.");
  // The saves above must leave no .part file beside their targets. The loop looks only at this
  // folder, not at folders below it.
  for (const auto& e : fs::directory_iterator(out.path())) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST_F(FileCommands, ReadMediaAnswersRawBytes) {
  std::string bytes = make_png(2, 2, pack_rgba(6, 6, 6));
  json m = ingest(bytes);
  Reply r = call("read_media", {{"id", m["id"]}});
  EXPECT_EQ(r.content_type, "application/octet-stream");
  EXPECT_EQ(r.body, bytes);
  // Deleting the file directly leaves the meme in the database, so the second read finds the meme
  // but not its file and answers with the file error, not "No such meme".
  fs::remove(m["path"].get<std::string>());
  Reply gone = call("read_media", {{"id", m["id"]}});
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, "No such file or directory");
}

TEST_F(FileCommands, ReplaceMediaPointsTheMemeAtNewBytes) {
  std::string old_bytes = make_png(2, 2, pack_rgba(7, 7, 7));
  json m = ingest(old_bytes);
  std::string id = m["id"];
  // Gives the meme a template first, so the replacements below can show when it is kept and when
  // it is dropped.
  ok("update_meme", {{"id", id}, {"patch", {{"template", "{\"t\":1}"}}}});
  EXPECT_EQ(call_raw("replace_media", old_bytes).body, "missing id");
  EXPECT_EQ(call_raw("replace_media", "junk", {{"x-id", id}}).body, "That isn't an image, GIF or video Quipstack can read.");
  EXPECT_EQ(call_raw("replace_media", old_bytes, {{"x-id", "gone"}}).body, "That meme isn't in your library any more.");

  reset_events();
  // Identical bytes give the same digest and so the same stored file. Removing the "old" file
  // after this replacement would delete the one the meme still uses. The template survives because
  // no template header is sent.
  json same = call_raw("replace_media", old_bytes, {{"x-id", id}}).value();
  EXPECT_EQ(same["sha256"], m["sha256"]);
  EXPECT_EQ(same["thumb"], nullptr);
  EXPECT_EQ(same["dirty"], true);
  EXPECT_EQ(same["template"], "{\"t\":1}");
  EXPECT_TRUE(fs::exists(m["path"].get<std::string>()));
  EXPECT_EQ(library_changed_count(), 1);

  std::string new_bytes = make_png(3, 5, pack_rgba(8, 8, 8));
  json replaced = call_raw("replace_media", new_bytes, {{"x-id", id}, {"x-no-template", "yes"}}).value();
  EXPECT_NE(replaced["sha256"], m["sha256"]);
  EXPECT_EQ(replaced["width"], 3);
  EXPECT_EQ(replaced["height"], 5);
  EXPECT_EQ(replaced["template"], nullptr);
  EXPECT_FALSE(fs::exists(m["path"].get<std::string>()));  // nothing else used the old file
  // With both headers present, x-template wins over x-no-template. The kind is taken from the new
  // bytes, so the meme turns into a gif.
  json gif = call_raw("replace_media", make_gif(), {{"x-id", id}, {"x-template", "T"}, {"x-no-template", "1"}}).value();
  EXPECT_EQ(gif["kind"], "gif");
  EXPECT_EQ(gif["template"], "T");
}

TEST_F(FileCommands, ReplaceMediaKeepsAFileAnotherMemeUses) {
  std::string shared = make_png(2, 2, pack_rgba(9, 9, 9));
  json a = ingest(shared);
  // The x-distinct header makes a second meme from the same bytes, so two memes now share one
  // stored file. Moving the first to new bytes must not remove it.
  json b = ingest(shared, {{"x-distinct", "1"}, {"x-template", "x"}});
  call_raw("replace_media", make_png(2, 2, pack_rgba(10, 10, 10)), {{"x-id", a["id"]}});
  EXPECT_TRUE(fs::exists(b["path"].get<std::string>()));
  {
    // The lock ends with this block, before replace_media needs the database.
    auto lock = state_->db->lock();
    ASSERT_THAT(state_->db->exec("UPDATE memes SET kind = 'sticker' WHERE id = '" + b["id"].get<std::string>() + "'"), IsOk());
  }
  // New PNG bytes do not turn a sticker back into an ordinary image, unlike the change to gif in
  // the test above.
  json sticker = call_raw("replace_media", make_png(2, 2, pack_rgba(11, 11, 11)), {{"x-id", b["id"]}}).value();
  EXPECT_EQ(sticker["kind"], "sticker");
}

}  // namespace
}  // namespace quip::app::test
