// The meme list in columns against the records' own JSON: for each case the two texts the
// store writes are compared with a fixture that the front end's reader of the column form is
// tested against too (ui/test/meme_columns.test.ts), so that the page's records equal, key for
// key, the list as the store writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "store/meme_columns.h"
#include "store/records.h"
#include "support/temp_dir.h"

namespace quip {
namespace {

const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A meme with every field at its default, its file at the usual place under `dir`.
Meme plain(const std::string& id, const std::string& dir, const std::string& sha = kSha) {
  Meme m;
  m.id = id;
  m.file.sha256 = sha;
  m.file.kind = MemeKind::Image;
  m.file.mime = "image/png";
  m.file.ext = "png";
  m.file.bytes = 1234;
  m.title = "Plain " + id;
  m.slug = "plain-" + id;
  m.created_at = 1700000000000;
  m.updated_at = 1700000000000;
  m.path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + sha.substr(0, 2) + "/" + sha + ".png";
  return m;
}

// A meme with every field set away from its default.
Meme full(const std::string& id, const std::string& dir, int n) {
  Meme m = plain(id, dir);
  m.file.kind = n % 2 ? MemeKind::Gif : MemeKind::Sticker;
  m.file.mime = n % 2 ? "image/gif" : "image/webp";
  m.file.ext = n % 2 ? "gif" : "webp";
  m.file.width = 640 + n;
  m.file.height = 0;  // a set zero is not the default null
  m.title = "Ünïcode \"quoted\"\n" + std::to_string(n);
  m.slug = "unicode-" + std::to_string(n);
  m.source_url = "https://example.com/" + std::to_string(n);
  m.template_ = "{\"name\":\"drake\"}";
  m.parent_id = "parent-" + std::to_string(n);
  m.favorite = true;
  m.use_count = 3 + n;
  m.last_used_at = 1700000000500 + n;
  m.owner_id = "owner";
  m.owner_name = "";  // an empty text is set, not absent
  m.thumb = "thumb-" + std::to_string(n) + ".webp";
  m.dirty = true;
  m.created_at = 1600000000000 + n;
  m.updated_at = 1600000000900 + n;
  m.found_text = "FOUND TEXT";
  m.suggestion = "a suggestion";
  m.described_at = 0;
  m.tags = {"cat", "zebra " + std::to_string(n)};
  m.binders = {"b1", "b2"};
  m.path = dir + "/01/" + kSha + "." + m.file.ext;  // the usual place, for its extension
  return m;
}

struct Case {
  std::string name;
  std::string media_dir;
  std::vector<Meme> memes;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  const std::string dir = "/home/someone/media";
  {
    // Few memes set each field: the sparse forms.
    Case c{"mostly defaults", dir, {plain("a", dir), full("b", dir, 1), plain("c", dir)}};
    c.memes[2].tags = {"cat"};
    c.memes[2].file.kind = MemeKind::parse("hologram");  // a kind this build does not know
    out.push_back(std::move(c));
  }
  {
    // Most memes set each field: the whole columns, defaults written in them.
    Case c{"mostly set", dir, {full("a", dir, 1), plain("b", dir), full("c", dir, 2)}};
    c.memes[1].path = "/elsewhere/file.png";                 // not the usual path
    c.memes[2].title = std::string("bad \xff utf-8");         // written as U+FFFD in both forms
    c.memes[2].binders = {"b2"};
    out.push_back(std::move(c));
  }
  {
    // A media folder ending in '/', a short and an empty digest, a digest that is not ASCII.
    Case c{"unusual digests", "/", {plain("a", "/", "ab"), plain("b", "/", ""),
                                    plain("c", "/", "\xc3\xa9\xc3\xa9" + kSha.substr(4))}};
    c.memes[1].path = "/.png";
    out.push_back(std::move(c));
  }
  out.push_back(Case{"empty library", dir, {}});
  return out;
}

Json written(const Case& c) {
  std::string columns;
  append_meme_columns(columns, c.memes, c.media_dir);
  return Json{{"name", c.name},
              {"mediaDir", c.media_dir},
              {"memes", Json::parse(write_memes_json(c.memes))},
              {"columns", Json::parse(columns)}};
}

TEST(MemeColumns, BothFormsMatchTheSharedFixture) {
  const Json fixture = Json::parse(
      test::read_file(std::filesystem::path(__FILE__).parent_path() / "../../fixtures/meme_columns.json"));
  const std::vector<Case> all = cases();
  ASSERT_EQ(fixture.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const Json got = written(all[i]);
    EXPECT_EQ(got, fixture[i]) << all[i].name << ", written now:\n" << got.dump();
  }
}

TEST(MemeColumns, ChoosesTheShorterFormPerField) {
  const Case mostly_defaults = cases()[0];
  const Json few = written(mostly_defaults)["columns"];
  EXPECT_EQ(few["count"], 3);
  EXPECT_EQ(few["sourceUrl"], Json::parse(R"({"at":[1],"v":["https://example.com/1"]})"));
  EXPECT_EQ(few["favorite"], Json::parse(R"({"at":[1],"v":[true]})"));
  EXPECT_EQ(few["kind"], Json::parse(R"({"values":["image","gif","hologram"],"of":[0,1,2]})"));
  EXPECT_EQ(few["tags"], Json::parse(R"({"values":["cat","zebra 1"],"counts":[0,2,1],"of":[0,1,0]})"));
  EXPECT_EQ(few["path"], Json::parse(R"({"at":[],"v":[]})"));
  const Json most = written(cases()[1])["columns"];
  EXPECT_EQ(most["height"], Json::parse("[0,null,0]"));
  EXPECT_EQ(most["useCount"], Json::parse("[4,0,5]"));
  EXPECT_EQ(most["path"], Json::parse(R"({"at":[1],"v":["/elsewhere/file.png"]})"));
}

TEST(MemeColumns, GrowsTheBufferOnceAndKeepsWhatItHolds) {
  const Case c = cases()[1];
  std::string out = "{\"memes\":";
  append_meme_columns(out, c.memes, c.media_dir, 100);
  const size_t capacity = out.capacity();
  std::string alone;
  append_meme_columns(alone, c.memes, c.media_dir);
  EXPECT_EQ(out, "{\"memes\":" + alone);
  out.append(100, ' ');
  EXPECT_EQ(out.capacity(), capacity);
}

// A whole library's list in blocks: each block is the columns of its memes as the one-table
// form writes them, each on a line of its own, and no other newline (not even one inside a
// text) is left raw; the buffer grows once for all of them.
TEST(MemeColumns, BlocksAreTheColumnsOfEachRunOfMemesALineEach) {
  const Case c = cases()[1];
  std::vector<Meme> memes;
  for (int i = 0; i < 7; ++i) {
    for (Meme m : c.memes) {
      m.id += "-" + std::to_string(i);
      m.title += "\nline " + std::to_string(i);
      memes.push_back(std::move(m));
    }
  }
  for (const size_t block : {size_t{1}, size_t{4}, memes.size(), memes.size() + 5}) {
    std::string out = "{\"memes\":";
    append_meme_column_blocks(out, memes, c.media_dir, block, 100);
    const size_t capacity = out.capacity();
    out += "}";
    std::vector<std::string> lines;
    for (size_t at = 0;;) {
      const size_t nl = out.find('\n', at);
      lines.push_back(out.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    const size_t blocks = (memes.size() + block - 1) / block;
    ASSERT_EQ(lines.size(), blocks + 2) << block;
    EXPECT_EQ(lines.front(), "{\"memes\":" + column_blocks_head(c.media_dir));
    EXPECT_EQ(lines.back(), "]}}");
    for (size_t k = 0; k < blocks; ++k) {
      const std::span<const Meme> run = std::span<const Meme>(memes).subspan(k * block, std::min(block, memes.size() - k * block));
      std::string alone = k == 0 ? "" : ",";
      append_meme_columns(alone, run, c.media_dir);
      EXPECT_EQ(lines[k + 1], alone) << block << " " << k;
    }
    EXPECT_EQ(Json::parse(out)["memes"]["blocks"].size(), blocks);
    EXPECT_EQ(Json::parse(out)["memes"]["mediaDir"], c.media_dir) << "the folder the blocks' paths are under";
    out.append(100 - 1, ' ');
    EXPECT_EQ(out.capacity(), capacity) << block;
  }
  std::string none;
  append_meme_column_blocks(none, {}, c.media_dir);
  EXPECT_EQ(none, column_blocks_head(c.media_dir) + "\n]}");
}

}  // namespace
}  // namespace quip
