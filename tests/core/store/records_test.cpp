// JSON forms of the records: every key, fixed order, nulls written.
#include <gtest/gtest.h>

#include "store/records.h"

namespace quip {
namespace {

// The title holds a tab, quotes, a backslash and a control character, so each kind of JSON escape
// is exercised. Width and template are left unset to show how absent values are written.
Meme sample() {
  Meme m;
  m.id = "id-1";
  m.file = {.sha256 = std::string(64, 'a'), .kind = MemeKind::Image, .mime = "image/png",
      .ext = "png", .bytes = 10};
  m.title = "Tab\there \"quoted\" \\ \x01";
  m.favorite = true;
  m.tags = {"a", "b"};
  m.binders = {"x"};
  m.path = "/m/aa/a.png";
  return m;
}

// The keys are compared as a list, so a key that moves fails as surely as one that goes missing. A
// new field has to be added here at its exact place.
TEST(Records, MemeJsonHasAll28KeysInOrder) {
  const Json j = meme_to_json(sample());
  const std::vector<std::string> expected = {
      "id", "sha256", "kind", "mime", "ext", "bytes", "width", "height", "title", "slug",
      "sourceUrl", "template", "parentId", "favorite", "useCount", "lastUsedAt", "ownerId",
      "ownerName", "thumb", "dirty", "createdAt", "updatedAt", "foundText", "suggestion",
      "describedAt", "tags", "binders", "path"};
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, expected);
  // An absent value is written as null and its key is not left out, so a reader finds the same
  // keys in every record.
  EXPECT_TRUE(j["width"].is_null());
  EXPECT_TRUE(j["template"].is_null());
  EXPECT_EQ(j["favorite"], Json(true));
}

// The records have two writers, one producing text directly and one building a tree, and they must
// not drift apart. The second meme is nearly empty, which covers the defaults.
TEST(Records, TextWriterMatchesTheTree) {
  std::vector<Meme> memes = {sample(), Meme{}};
  memes[1].file.width = 5;
  memes[1].source_url = "https://x";
  // 0xFF cannot occur in valid UTF-8. Both writers replace it with U+FFFD, the bytes EF BF BD, so
  // one damaged title does not make the whole list unreadable.
  memes[1].title = std::string("bad\xff utf8");
  const std::string text = write_memes_json(memes);
  const Json parsed = Json::parse(text);
  Json tree = memes_to_json(memes);
  EXPECT_EQ(parsed, tree);
  EXPECT_EQ(parsed[1]["title"], Json("bad\xEF\xBF\xBD utf8"));
  // The parsed comparison above ignores how characters are escaped; this one compares the exact
  // bytes.
  EXPECT_EQ(write_meme_json(memes[0]), tree[0].dump());
}

TEST(Records, BinderAndProjectForms) {
  Binder b;
  b.id = "b";
  b.name = "N";
  // The members are held as JSON and have to appear as a nested array, not as a quoted string.
  b.members = Json::parse("[{\"id\":\"u\"}]");
  const Json j = binder_to_json(b);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "emoji", "shared", "ownerId", "inviteCode",
                                            "members", "cursor", "position", "createdAt", "count"}));
  EXPECT_EQ(Json::parse(write_binders_json({b}))[0], j);
  ProjectSummary p;
  p.id = "p";
  const Json pj = project_summary_to_json(p);
  // An exact text is compared here, so the order of the keys, the nulls and the absence of blanks
  // are all fixed.
  EXPECT_EQ(pj.dump(), "{\"id\":\"p\",\"name\":\"\",\"thumb\":null,\"createdAt\":0,\"updatedAt\":0,"
                       "\"memeId\":null,\"unsaved\":false}");
}

}  // namespace
}  // namespace quip
