// The tag list of a naming request, as the "x-tags" header carries it.
#include <gtest/gtest.h>

#include "maker/service.h"

namespace quip::maker {
namespace {

// Commas separate pieces and stay bare, while each piece is trimmed and then encoded by itself, so
// the number of pieces survives even when some are empty.
TEST(TagList, EncodesEachPieceAndKeepsTheCommas) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  // A space becomes "+" and a real "+" becomes "%2B", so the two stay distinct. As in form
  // encoding, "*" is kept and "~" is not. Other characters go byte by byte: é is C3 A9 in UTF-8,
  // hence "%C3%A9".
  const Case cases[] = {
      {"empty", "", ""},
      {"one tag", "cat", "cat"},
      {"trimmed, space as plus", "cat, funny dog", "cat,funny+dog"},
      {"non-ASCII as UTF-8 bytes", "café", "caf%C3%A9"},
      {"empty piece kept", "a,,b", "a,,b"},
      {"only commas", ",", ","},
      {"blank pieces become empty", " , \t", ","},
      {"Unicode white space trimmed", "\u00A0x\u2003,\u3000y", "x,y"},
      {"inner white space kept", "a\u00A0b", "a%C2%A0b"},
      {"unreserved kept", "Az09*-._", "Az09*-._"},
      {"other ASCII encoded", "a&b=c+d~e/f%", "a%26b%3Dc%2Bd%7Ee%2Ff%25"},
      {"line breaks encoded", "a\r\nb", "a%0D%0Ab"},
      {"emoji", "\xF0\x9F\x90\xB1", "%F0%9F%90%B1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encode_tag_list(c.in), c.out);
  }
}

}  // namespace
}  // namespace quip::maker
