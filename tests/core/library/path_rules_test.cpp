// Path equality and containment as pure text, Windows-style paths included.
#include <gtest/gtest.h>

#include "library/path_rules.h"

namespace quip::library {
namespace {

// Compares the two path predicates with tables of Windows and POSIX spellings, without touching
// the file system. Both tests share this row type.
struct PathCase {
  const char* a;
  const char* b;
  // The expected answer; in the containment table it tells whether a lies inside b.
  bool equal;
};

// Separators, repeated or trailing, and single dots make no difference. Case matters except in the
// drive letter.
TEST(PathRules, EqualityTable) {
  const PathCase cases[] = {
      {"D:\\Memes", "D:\\Memes\\", true},
      {"D:\\Memes", "D:/Memes", true},
      {"D:\\Memes", "d:\\Memes", true},
      {"D:\\Memes", "D:\\memes", false},
      {"D:\\Memes\\.\\x", "D:\\Memes\\x", true},
      {"D:\\\\Memes", "D:\\Memes", true},
      {"D:\\Memes\\..\\x", "D:\\x", false},
      {"/home/u/lib", "/home/u/lib/", true},
      {"/home/u/lib", "/home/u//lib", true},
      {"/home/u/lib", "/home/u/./lib", true},
      {"/home/u/lib", "/home/u/Lib", false},
      {"/home/u/lib", "home/u/lib", false},
      {"/", "//", true},
      {"", ".", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(paths_equal(std::string_view(c.a), std::string_view(c.b)), c.equal);
    // Equality must not depend on the order of its arguments.
    EXPECT_EQ(paths_equal(std::string_view(c.b), std::string_view(c.a)), c.equal);
  }
}

TEST(PathRules, InsideTable) {
  const PathCase cases[] = {
      {"D:\\Lib\\sub", "D:\\Lib", true},
      {"d:/lib/sub/deeper", "D:\\lib", true},
      {"D:\\Lib", "D:\\Lib\\", true},
      {"D:\\Library", "D:\\Lib", false},
      {"D:\\Lib", "D:\\Lib\\sub", false},
      {"/a/b/c", "/a/b", true},
      {"/a/bc", "/a/b", false},
      {"/a/b/../c", "/a/b", true},  // `..` is not resolved
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " in " + c.b);
    // Whole components are compared, so D:\Library is not inside D:\Lib although the text begins
    // alike. A folder counts as inside itself.
    EXPECT_EQ(path_inside(std::string_view(c.a), std::string_view(c.b)), c.equal);
  }
}

}  // namespace
}  // namespace quip::library
