// The collection commands on a real temporary library: links collected from the stand-in into
// memes with their titles, source and binder, one library-changed per stored call; the
// clipboard ingest over every content kind; the quick save's notifications and event.
#include <gtest/gtest.h>

#include <atomic>

#include "commands/collect/clipboard_ingest.h"
#include "commands/collect/collect_link.h"
#include "support/commands/command_harness.h"
#include "support/pictures.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

// The fake desktop with a clipboard whose targets the test sets.
class ClipboardPlatform : public FakePlatform {
 public:
  // The order of these entries matters only between two of the same target, because read_clipboard
  // walks the caller's targets first.
  std::vector<ClipboardTarget> offered;
  // When set, a read fails with this sentence before the offered entries are looked at.
  std::optional<std::string> busy;
  // Keeps three outcomes apart: an error for a busy clipboard, an empty optional when nothing
  // offered matches, and otherwise the first match. An entry with no bytes counts as not offered.
  quip::Result<std::optional<ClipboardTarget>> read_clipboard(const std::vector<std::string>& targets) override {
    if (busy) return quip::error(*busy);
    // The caller's targets form the outer loop, so its order of preference decides. With a URI
    // list and a PNG both offered, the one the caller names first is returned.
    for (const auto& t : targets)
      for (const auto& o : offered)
        if (o.target == t && !o.bytes.empty()) return std::optional<ClipboardTarget>(o);
    return std::optional<ClipboardTarget>{};
  }
};

// Declaration order matters here: the references lib, platform and app are bound from h, so h has
// to stay above them.
class Collect : public ::testing::Test {
 protected:
  // Static because it supplies an argument for h while the fixture is still being constructed.
  static test::HarnessOptions with_clipboard() {
    test::HarnessOptions options;
    options.platform = std::make_unique<ClipboardPlatform>();
    options.blocking_max = 4;
    return options;
  }
  // A running total since the harness was made, not a count per call, so the numbers expected
  // within one test build on each other.
  int changes() { return h.count("library-changed"); }
  // Every event but library-changed.
  std::vector<std::pair<std::string, json>> named() {
    std::vector<std::pair<std::string, json>> out;
    for (auto& e : h.events_seen())
      if (e.first != "library-changed") out.push_back(std::move(e));
    return out;
  }

  // No command registrars are passed, since these tests call the collecting functions directly
  // instead of going through the dispatcher.
  test::CommandHarness h{{}, with_clipboard()};
  quip::test::TempLibrary& lib = h.library();
  quip::test::StandInServer s{quip::test::StandInServer::Tls::Yes, {"*"}};
  // Depends on with_clipboard() having installed a ClipboardPlatform; with another platform in the
  // harness this type would not fit.
  ClipboardPlatform& platform = h.platform_as<ClipboardPlatform>();
  AppHandle& app = h.app();
};

TEST_F(Collect, LinkBecomesMemesWithTitleSourceAndBinder) {
  std::string png = quip::test::make_png(4, 3);
  std::string gif = quip::test::make_gif(2, 2);
  s.reply("GET media.example.com/funny_cat_pic.png", 200, png, "image/png");
  s.reply("GET media.example.com/b.gif", 200, gif, "image/gif");
  s.reply("GET example.com/page", 200,
          R"(<meta property="og:title" content="Big Cat - Imgur"><meta property="og:image" content="https://media.example.com/b.gif">)",
          "text/html");
  std::string binder = quip::test::add_binder(lib);

  // The blanks around the link don't stop it from being fetched, but the source checked below
  // keeps them exactly as given.
  auto direct = collect_link(app, "  https://media.example.com/funny_cat_pic.png ", binder);
  ASSERT_THAT(direct, IsOk());
  ASSERT_EQ(direct->size(), 1u);
  // A direct file has no page to name it, so the title comes from the file name: the extension
  // goes and underscores become spaces.
  EXPECT_EQ((*direct)[0].title, "funny cat pic");
  EXPECT_EQ((*direct)[0].source_url, "  https://media.example.com/funny_cat_pic.png ");
  EXPECT_EQ((*direct)[0].binders, std::vector<std::string>{binder});

  // The page leads to its og:image, the GIF set up above, and its og:title loses the trailing " -
  // Imgur".
  auto page = collect_link(app, "https://example.com/page", std::nullopt);
  ASSERT_THAT(page, IsOk());
  EXPECT_EQ((*page)[0].title, "Big Cat");
  EXPECT_EQ((*page)[0].file.kind, MemeKind::Gif);

  // The same file again: the existing meme comes back.
  auto again = collect_link(app, "https://media.example.com/funny_cat_pic.png", std::nullopt);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ((*again)[0].id, (*direct)[0].id);
  // Three calls have succeeded so far. The one that only found an existing meme is among them, so
  // a duplicate announces too.
  EXPECT_EQ(changes(), 3);

  // A resolving failure announces nothing; a storing failure still announces.
  auto bad = collect_link(app, "not a link", std::nullopt);
  ASSERT_THAT(bad, ErrorIs("That doesn't look like a link."));
  EXPECT_EQ(changes(), 3);
  // The reply claims to be a PNG but holds text, so the link resolves and the refusal comes at
  // storing. That is why the total goes from 3 to 4.
  s.reply("GET media.example.com/text.png", 200, "just text", "image/png");
  auto refused = collect_link(app, "https://media.example.com/text.png", std::nullopt);
  ASSERT_THAT(refused, ErrorIs("That isn't an image, GIF or video Quipstack can read."));
  EXPECT_EQ(changes(), 4);
}

TEST_F(Collect, GalleryStoresAtMostTenAndSkipsFailures) {
  std::string items, metadata;
  for (int i = 0; i < 12; ++i) {
    std::string id = "m" + std::to_string(i);
    std::string path = "/g" + std::to_string(i) + ".png";
    // Entry 1 gets no reply, so fetching it fails. Adding i gives each picture its own colour
    // value, which keeps them from being taken for one and the same file.
    if (i != 1) s.reply("GET i.redd.it" + path, 200, quip::test::make_png(2, 2, 0x10203000u + i), "image/png");
    // The comma goes before each entry but the first, so the joined text is a valid JSON list.
    items += std::string(i ? "," : "") + R"({"media_id":")" + id + R"("})";
    metadata += std::string(i ? "," : "") + "\"" + id + R"(":{"s":{"u":"https://i.redd.it)" + path + R"("}})";
  }
  std::string post = R"({"title":"Album","gallery_data":{"items":[)" + items + R"(]},"media_metadata":{)" + metadata + "}}";
  // The link asked for below ends in "/gal/", yet the reply is registered under "gal.json": the
  // collector reads the post's JSON form, where the post sits inside a listing's children.
  s.reply("GET www.reddit.com/r/pics/comments/gal.json", 200, R"([{"data":{"children":[{"data":)" + post + "}]}}]",
          "application/json");
  auto got = collect_link(app, "https://www.reddit.com/r/pics/comments/gal/", std::nullopt);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->size(), 9u);  // the first ten tried, the second of them missing
  for (const auto& m : *got) EXPECT_EQ(m.title, "Album");
  for (const auto& r : s.seen())
    EXPECT_TRUE(r.path.find("/g10.png") == std::string::npos && r.path.find("/g11.png") == std::string::npos) << r.path;

  // When every entry fails, the last failure is the answer.
  s.reply("GET www.reddit.com/r/pics/comments/bad.json", 200,
          R"([{"data":{"children":[{"data":{"url":"https://i.redd.it/g1.png"}}]}}])", "application/json");
  // This post has a single picture, g1.png, which was left without a reply above, so its 404 is
  // the only failure there is to answer.
  auto bad = collect_link(app, "https://www.reddit.com/r/pics/comments/bad", std::nullopt);
  ASSERT_THAT(bad, ErrorIs("The file wasn't there (404 Not Found)."));
}

TEST_F(Collect, ClipboardKinds) {
  std::string png = quip::test::make_png(2, 2);
  quip::test::write_file(lib.work_dir() / "in" / "happy_dog.png", png);
  quip::test::write_file(lib.work_dir() / "in" / "notes.txt", "text");
  // Two entries with CRLF line ends, one a picture and one a text file, so a single list covers
  // both taking and skipping.
  std::string uri = "file://" + (lib.work_dir() / "in" / "happy_dog.png").string() + "\r\nfile://" +
                    (lib.work_dir() / "in" / "notes.txt").string() + "\r\n";

  platform.offered = {{"text/uri-list", uri}, {"image/png", quip::test::make_png(9, 9)}};
  auto files = ingest_from_clipboard(app, std::nullopt);
  ASSERT_THAT(files, IsOk());
  ASSERT_EQ(files->size(), 1u);  // the text file is skipped; files win over the picture
  EXPECT_EQ((*files)[0].title, "happy dog");
  EXPECT_EQ(changes(), 1);

  platform.offered = {{"text/uri-list", "file://" + (lib.work_dir() / "in" / "notes.txt").string()}};
  auto none = ingest_from_clipboard(app, std::nullopt);
  ASSERT_THAT(none, ErrorIs(kNoMediaFiles));
  // The list held no media file and the call failed, yet the total rose from 1 to 2: a failure at
  // the storing stage is announced as well.
  EXPECT_EQ(changes(), 2);

  std::string picture = quip::test::make_png(5, 5, 0x00ff00ff);
  platform.offered = {{"image/png", picture}};
  auto pic = ingest_from_clipboard(app, std::nullopt);
  ASSERT_THAT(pic, IsOk());
  EXPECT_EQ((*pic)[0].file.bytes, static_cast<int64_t>(picture.size()));  // stored byte for byte

  // A bitmap only (a screenshot): stored as a PNG encoded from it.
  std::string bmp = "BM" + std::string(8, '\0') + std::string("\x36\0\0\0", 4);
  // Writes a number as four bytes, lowest first, as BMP fields need: 40 becomes 28 00 00 00 in
  // hex.
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // The 40-byte info header follows the 14 bytes above (2 + 8 + 4). Its width of 3 and height of 2
  // are what the checks on the stored PNG expect back.
  bmp += le32(40) + le32(3) + le32(2) + std::string("\x01\0\x18\0", 4) + le32(0) + le32(0) + le32(0) + le32(0) +
         le32(0) + le32(0);
  // Three pixels of 3 bytes make 9, and BMP rows are padded to a multiple of 4, hence 12 bytes a
  // row and 24 in all.
  bmp += std::string(2 * 12, '\x7f');  // two rows of three 24-bit pixels, padded to 12 bytes
  platform.offered = {{"image/bmp", bmp}};
  auto shot = ingest_from_clipboard(app, std::nullopt);
  ASSERT_THAT(shot, IsOk());
  EXPECT_EQ((*shot)[0].file.mime, "image/png");
  EXPECT_EQ((*shot)[0].file.width, 3);
  EXPECT_EQ((*shot)[0].file.height, 2);

  // Text counts only when the whole of it is a link; a sentence that contains one is refused.
  platform.offered = {{"UTF8_STRING", "see https://example.com"}};
  auto sentence = ingest_from_clipboard(app, std::nullopt);
  ASSERT_THAT(sentence, ErrorIs(kClipboardTextNotLink));

  platform.offered = {};
  EXPECT_EQ(ingest_from_clipboard(app, std::nullopt).error(), kClipboardEmpty);
  // Nothing is offered at this point either, so this also shows that the platform's own sentence
  // is passed on and not replaced by the one for an empty clipboard.
  platform.busy = "The clipboard is busy \u2014 try again.";
  EXPECT_EQ(ingest_from_clipboard(app, std::nullopt).error(), "The clipboard is busy \u2014 try again.");
}

TEST_F(Collect, QuickSaveNotifiesAndEmits) {
  platform.offered = {{"image/png", quip::test::make_png(3, 3)}};
  // The first run has a picture and the second an empty clipboard: both notify the user, but only
  // the success emits "collected".
  quick_save_task(app);
  platform.offered = {};
  quick_save_task(app);
  auto notes = platform.notifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].title, "Quipstack");
  EXPECT_EQ(notes[0].body, "Saved a picture");
  EXPECT_EQ(notes[1].title, "Quipstack couldn't save that");
  EXPECT_EQ(notes[1].body, "The clipboard is empty.");
  // The this-> is needed: the new variable's name is already in scope in its own initializer, so a
  // plain named() would mean the variable and not the method.
  const auto named = this->named();
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].first, "collected");
  EXPECT_TRUE(named[0].second.is_array());
}

TEST(QuickSaveBody, Forms) {
  Meme titled;
  titled.title = "Cat";
  Meme gif;
  gif.file.kind = MemeKind::Gif;
  Meme sticker;
  sticker.file.kind = MemeKind::Sticker;
  // For a single meme the title wins, and the kind is named only when there is no title.
  EXPECT_EQ(quick_save_body({titled}), "Saved \u201CCat\u201D");
  EXPECT_EQ(quick_save_body({gif}), "Saved a GIF");
  EXPECT_EQ(quick_save_body({sticker}), "Saved a sticker");
  // With more than one meme the titles are left out, even though one of these has a title. An
  // empty list takes the same counting form.
  EXPECT_EQ(quick_save_body({gif, titled}), "Saved 2 memes");
  EXPECT_EQ(quick_save_body({}), "Saved 0 memes");
}

TEST(UriList, LocalFilesOnly) {
  // Of the five lines two remain. The comment, the https link and the file on another host are
  // dropped, "%20" is decoded to a space, "localhost" counts as this machine, and both CRLF and
  // bare LF end a line.
  auto paths = file_paths_from_uri_list("# comment\r\nfile:///tmp/a%20b.png\r\nhttps://e.com/x\r\nfile://otherhost/x\nfile://localhost/tmp/c\n");
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.png", "/tmp/c"}));
}

}  // namespace
}  // namespace quip::app
