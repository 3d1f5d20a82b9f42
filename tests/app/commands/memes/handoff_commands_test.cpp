// Copy, drop and paste commands with the recording fake desktop.
#include <thread>

#include "bridge_fixture.h"

namespace quip::app::test {
namespace {

using HandoffCommands = BridgeFixture;

// Keeps the targets in the order they were offered, so comparing the lists checks order as well as
// presence.
std::vector<std::string> targets(const FakePlatform& p) {
  std::vector<std::string> out;
  for (const auto& t : p.clipboard()) out.push_back(t.target);
  return out;
}

TEST_F(HandoffCommands, StillsOfferPicturesAndAnimationsOnlyTheFile) {
  json still = ingest(make_png(2, 2, pack_rgba(200, 100, 0, 128)), {{"x-title", "Sad%20cat"}});
  json anim = ingest(make_gif());
  reset_events();
  EXPECT_EQ(ok("copy_meme", {{"id", still["id"]}}), json(nullptr));
  EXPECT_EQ(targets(*platform_),
            (std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files", "image/png", "image/bmp"}));
  // The URI list is the first target, so entry 0 holds the link to the file, named after the title
  // and lying in the work folder.
  std::string uri = platform_->clipboard()[0].bytes;
  EXPECT_NE(uri.find("sad-cat.png"), std::string::npos) << uri;
  EXPECT_NE(uri.find(state_->work_dir.string()), std::string::npos);
  ok("copy_meme", {{"id", anim["id"]}});
  EXPECT_EQ(targets(*platform_), (std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files"}));
  // Each meme was copied once, so both counts go from 0 to 1, yet counting a use sends no library
  // change event.
  json memes = ok("list_memes");
  for (const auto& m : memes) EXPECT_EQ(m["useCount"], 1);
  EXPECT_EQ(library_changed_count(), 0);
  EXPECT_EQ(call("copy_meme", {{"id", "nope"}}).body, "No such meme");
}

TEST_F(HandoffCommands, ClipboardFailuresComeBackAsTheirSentence) {
  json still = ingest(make_png(2, 2, pack_rgba(1, 2, 3)));
  platform_->set_clipboard_error("The clipboard is busy — try again.");
  Reply r = call("copy_meme", {{"id", still["id"]}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "The clipboard is busy — try again.");
  // A copy the clipboard refused is not counted as a use.
  EXPECT_EQ(ok("list_memes")[0]["useCount"], 0);
}

TEST_F(HandoffCommands, RendersAndText) {
  json parent = ingest(make_png(2, 2, pack_rgba(4, 4, 4)));
  // A render has no use count of its own here: the use goes to the meme named in x-parent, whose
  // count is read below.
  Reply r = call_raw("copy_render", make_png(3, 3, pack_rgba(0, 0, 0)), {{"x-name", "My%20Render"}, {"x-parent", parent["id"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(platform_->clipboard().size(), 4u);
  EXPECT_NE(platform_->clipboard()[0].bytes.find("my-render.png"), std::string::npos);
  EXPECT_EQ(ok("list_memes")[0]["useCount"], 1);
  // A parent that is no longer in the library does not stop the copy.
  EXPECT_EQ(call_raw("copy_render", make_png(1, 1, pack_rgba(0, 0, 0)), {{"x-parent", "deleted"}}).status, 200);
  EXPECT_EQ(call_raw("copy_render", "junk").body, "Unrecognised render output");
  // Empty text is still a valid copy: it puts an entry with zero bytes on the clipboard.
  ok("copy_text", {{"text", ""}});
  ASSERT_FALSE(platform_->clipboard().empty());
  EXPECT_EQ(platform_->clipboard()[0].target, "UTF8_STRING");
  EXPECT_EQ(platform_->clipboard()[0].bytes, "");
}

TEST_F(HandoffCommands, DropPastesIntoTheWindowThePickerOpenedOver) {
  json m = ingest(make_png(2, 2, pack_rgba(8, 8, 8)));
  // No picker has been opened over a window yet, so there is nowhere to paste: the meme is only
  // copied and no keys are sent.
  EXPECT_EQ(ok("drop_meme", {{"id", m["id"]}}), "copied");
  EXPECT_TRUE(platform_->key_batches().empty());
  platform_->open_picker_over(42, 9);
  EXPECT_EQ(ok("drop_meme", {{"id", m["id"]}}), "pasted");
  // The answer can arrive before the keys are sent, so this polls for up to 500 × 5 ms, 2.5
  // seconds, and stops at the first batch.
  for (int i = 0; i < 500 && platform_->key_batches().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(platform_->key_batches().size(), 1u);
  EXPECT_EQ(platform_->key_batches()[0].size(), 18u + 4u);
}

TEST_F(HandoffCommands, DismissThenDropRenderCopies) {
  platform_->open_picker_over(43, 2);
  // Dismissing forgets the window the picker was opened over, so the drop that follows only
  // copies. Window 43 is activated once across both calls.
  ok("dismiss_picker");
  Reply r = call_raw("drop_render", make_png(2, 2, pack_rgba(0, 0, 0)));
  EXPECT_EQ(r.value(), "copied");
  EXPECT_TRUE(platform_->key_batches().empty());
  EXPECT_EQ(platform_->activations(), std::vector<WindowId>{43});
}

TEST_F(HandoffCommands, TriggerAccessFollowsThePlatform) {
  json a = ok("trigger_access", {{"ask", true}});
  EXPECT_EQ(a, json::parse(R"({"needed":false,"listen":true,"post":true})"));
  // The second flag is the one reported as post; turning it off must show in the next answer.
  platform_->set_input_access({true, false});
  json b = ok("trigger_access", {{"ask", false}});
  EXPECT_EQ(b["post"], false);
  // The ask key has no default, so leaving it out is an error.
  EXPECT_EQ(call("trigger_access").body, "command trigger_access missing required key ask");
}

}  // namespace
}  // namespace quip::app::test
