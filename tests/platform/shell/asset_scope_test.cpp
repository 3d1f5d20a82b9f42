// The asset scope: inside, outside, "..", percent-encoded "..", and a symbolic link out of a root.
#include <gtest/gtest.h>

#include <filesystem>

#include "linux/config/asset_scope.h"
#include "support/temp_dir.h"

namespace quip::shell {
namespace {

namespace fs = std::filesystem;

// Builds a real tree of folders, files and symbolic links in a temporary directory and checks
// which paths an AssetScope lets through. Each path in the table is asked for twice, raw and
// percent-encoded, and both must get the same verdict. This helper makes the encoded form:
// letters, digits and -_.~ stay, other bytes become % and two hex digits, so '/' (0x2F) turns into
// %2F. Its loop variable is unsigned so that bytes above 127 give a valid hex index.
std::string encode(const std::string& path) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST(AssetScope, TableOfPaths) {
  test::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path work = tmp / "work";
  fs::path lib = tmp / "elsewhere";
  for (auto p : {data / "media" / "ab", data / "thumbs", work, lib / "media" / "cd", lib / "thumbs", tmp / "secret"}) {
    fs::create_directories(p);
  }
  test::write_file(data / "media" / "ab" / "abc.png", "x");
  test::write_file(data / "thumbs" / "t.webp", "x");
  test::write_file(work / "copy.gif", "x");
  test::write_file(lib / "media" / "cd" / "cde.jpg", "x");
  test::write_file(lib / "thumbs" / "u.webp", "x");
  test::write_file(tmp / "secret" / "key.txt", "x");
  test::write_file(data / "jestfolio.db", "x");
  // This link and the next lead out to the secret folder from inside a root, so the path as
  // written looks allowed and only following the link shows otherwise.
  fs::create_symlink(tmp / "secret" / "key.txt", data / "media" / "ab" / "link.png");
  fs::create_directory_symlink(tmp / "secret", data / "thumbs" / "dir");
  fs::create_symlink(data / "media" / "ab" / "abc.png", work / "inside-link.png");

  AssetScope scope = AssetScope::for_app(data, work, lib);
  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {data / "media" / "ab" / "abc.png", true},
      {data / "thumbs" / "t.webp", true},
      {work / "copy.gif", true},
      {lib / "media" / "cd" / "cde.jpg", true},
      {lib / "thumbs" / "u.webp", true},
      {work / "inside-link.png", true},                     // a link that stays inside
      {data / "jestfolio.db", false},                       // the data folder itself is not in scope
      {tmp / "secret" / "key.txt", false},
      {data / "media" / ".." / "jestfolio.db", false},
      {data / "media" / "ab" / ".." / ".." / ".." / "secret" / "key.txt", false},
      {data / "media" / "ab" / ".." / "ab" / "abc.png", true},
      {data / "media" / "ab" / "link.png", false},          // symlink out of a root
      {data / "thumbs" / "dir" / "key.txt", false},         // through a linked folder
      {data / "media" / "ab" / "missing.png", false},
      {data / "media" / "ab", false},                       // a folder is no file
      {fs::path("relative/media/x.png"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(scope.resolve(c.path).has_value(), c.allowed);
    EXPECT_EQ(scope.resolve_encoded(encode(c.path.string())).has_value(), c.allowed);
  }
  // Percent-encoded "..": decoded first, then resolved like any other.
  std::string sneaky = encode((data / "media").string()) + "/%2E%2E/jestfolio.db";
  // Decodes to data/media/../jestfolio.db, which exists, so the refusal is not for want of a file.
  EXPECT_FALSE(scope.resolve_encoded(sneaky));
  // Lower-case escapes with the slashes encoded too: two steps up from data/media is tmp, then
  // secret/key.txt.
  std::string sneaky2 = encode((data / "media").string()) + "%2F%2e%2e%2F%2e%2e%2Fsecret%2Fkey.txt";
  EXPECT_FALSE(scope.resolve_encoded(sneaky2));
  // The path before %00 is allowed, so cutting the string at the NUL would let it through.
  EXPECT_FALSE(scope.resolve_encoded(encode((data / "media" / "ab" / "abc.png").string()) + "%00"));
  EXPECT_FALSE(scope.resolve_encoded("%zz"));
}

TEST(AssetScope, DecodesPercentEscapes) {
  EXPECT_EQ(percent_decode_path("/a%20b/%C3%A9"), "/a b/\xC3\xA9");
  // An escape cut short fails the whole decoding rather than staying as text.
  EXPECT_EQ(percent_decode_path("/a%2"), std::nullopt);
  EXPECT_EQ(percent_decode_path("/a%00b"), std::nullopt);
}

}  // namespace
}  // namespace quip::shell
