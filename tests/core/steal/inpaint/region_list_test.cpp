// The x-regions text: regions in both forms, and refusals placed at the line and column where
// the fault shows.
#include <gtest/gtest.h>

#include "steal/region_list.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::steal {
namespace {

// Feeds short JSON texts to read_region_list and read_regions_text and checks the regions they
// give or the words they refuse with. Both take objects with named edges and arrays of four
// numbers with an optional flag, which sets drawn and counts as false when left out. The refusals
// share their wording and read_region_list adds the position, so the position tests build what
// they expect from the plain reader's error.
TEST(RegionList, ObjectsAndArraysAreRead) {
  auto r = read_region_list(R"([{"y1":30,"x0":10,"y0":10,"x1":90,"other":[1,{"a":"}"}]}, [1,2,3,4,true], [-1.5,2,3,4]])");
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].x0, 10.0f);
  EXPECT_EQ((*r)[0].y1, 30.0f);
  EXPECT_FALSE((*r)[0].drawn);
  EXPECT_TRUE((*r)[1].drawn);
  EXPECT_EQ((*r)[2].x0, -1.5f);
  EXPECT_FALSE((*r)[2].drawn);
  auto empty = read_region_list(" [ ] ");
  ASSERT_THAT(empty, IsOk());
  EXPECT_TRUE(empty->empty());
}

TEST(RegionList, RefusalsNameTheirLineAndColumn) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {R"([{"x0":10,"y0":10,"x1":90}])", " at line 1 column 26"},
      {R"([{"x0":1,"y0":1,"x1":9,"y1":3,"drawn":null}])", " at line 1 column 42"},
      {R"([{"x0":1,"x0":2,"y0":1,"x1":2,"y1":3}])", " at line 1 column 13"},
      {R"([{"x0":"1","y0":1,"x1":2,"y1":3}])", " at line 1 column 10"},
      {R"([[1,2,"3",4]])", " at line 1 column 9"},
      {R"([[1,2,3]])", " at line 1 column 8"},
      {R"([5])", " at line 1 column 2"},
      {R"({})", " at line 1 column 2"},
      {"[\n {\"x0\":1}\n]", " at line 2 column 9"},
  };
  // Columns count from 1 and point to where the fault becomes certain. In the first case that is
  // the closing brace at column 26, where y1 can no longer follow; in the third it is the closing
  // quote of the second "x0", at column 13.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_region_list(c.text);
    ASSERT_FALSE(r.ok());
    auto plain = read_regions_text(c.text);  // the store's words, without a position
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(r.error(), plain.error() + c.where);
  }
}

TEST(RegionList, SyntaxErrorsKeepTheParsersPosition) {
  auto r = read_region_list("[");
  // The parser's text already holds a position, so both readers must give the same error with no
  // second position added.
  ASSERT_THAT(r, ErrorIs(read_regions_text("[").error()));
  EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
}

TEST(RegionList, RegionReaderRules) {
  // The first region has x1 = -3 left of x0 = 1 and is still accepted: the reader does not check
  // the order of the edges.
  auto r = read_regions_text(R"([{"x0":1,"y0":2.5,"x1":-3,"y1":4}, [1,2,3,4], [1,2,3,4,true]])");
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(r->size(), 3u);
  EXPECT_FALSE((*r)[0].drawn);
  EXPECT_FLOAT_EQ((*r)[0].y0, 2.5f);
  EXPECT_FLOAT_EQ((*r)[0].x1, -3.0f);
  EXPECT_FALSE((*r)[1].drawn);
  EXPECT_TRUE((*r)[2].drawn);
  const std::pair<const char*, const char*> refused[] = {
      {R"([{"x0":"1","y0":2,"x1":3,"y1":4}])", "invalid type: string"},
      {"[[1,2,3]]", "invalid length 3"},
      {R"([{"x0":1,"y0":2,"x1":3,"y1":4,"drawn":null}])", "invalid type: null"},
      {"[] x", "parse error"},
      {"", "parse error"},
  };
  for (auto [text, msg] : refused) {
    SCOPED_TRACE(text);
    auto bad = read_regions_text(text);
    ASSERT_FALSE(bad.ok());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(bad.error().rfind(msg, 0), 0u) << bad.error();
  }
  auto bad = read_regions_text("[1,");
  EXPECT_NE(bad.error().find("line 1"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace quip::steal
