// A meme's kind read from its text and written back: the known kinds by name, any other text
// kept as it came, through the record and through a row.
#include <gtest/gtest.h>

#include "store/meme_kind.h"
#include "store/records.h"
#include "support/library_fixture.h"

namespace quip {
namespace {

TEST(MemeKind, TextRoundTrip) {
  struct Case {
    const char* text;
    MemeKind::Value value;
  };
  const Case cases[] = {
      {"image", MemeKind::Image},     {"gif", MemeKind::Gif},     {"video", MemeKind::Video},
      {"sticker", MemeKind::Sticker}, {"hologram", MemeKind::Other}, {"Image", MemeKind::Other},
      {"", MemeKind::Other},          {"../evil", MemeKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const MemeKind kind = MemeKind::parse(c.text);
    EXPECT_EQ(kind.value(), c.value);
    EXPECT_EQ(kind.text(), c.text);
    EXPECT_EQ(kind.known(), c.value != MemeKind::Other);
    EXPECT_EQ(kind, MemeKind::parse(kind.text()));
  }
  EXPECT_NE(MemeKind::parse("hologram"), MemeKind::parse("x"));
  EXPECT_EQ(MemeKind().text(), "");
}

TEST(MemeKind, UnknownKindComesBackFromARowUnchanged) {
  test::TempLibrary lib;
  test::MemeSpec spec;
  spec.kind = "hologram";
  const Meme meme = lib.meme(test::add_meme(lib, spec));
  EXPECT_EQ(meme.file.kind.value(), MemeKind::Other);
  EXPECT_EQ(meme.file.kind.text(), "hologram");
  EXPECT_EQ(meme_to_json(meme)["kind"], Json("hologram"));
  EXPECT_EQ(Json::parse(write_meme_json(meme))["kind"], Json("hologram"));
}

}  // namespace
}  // namespace quip
