// The placeholder rewrites of project documents, with Linux and Windows-style folder texts.
#include "sync/placeholders.h"

#include <gtest/gtest.h>
#include "util/json.h"

#include "store/media_path.h"

namespace quip::sync {
namespace {

// The folder name "ab" in the paths below repeats the first two digits of this digest, and 2 + 62
// makes the full 64. Cases that use "zz", "00" or "cd" as the subfolder are the ones where the two
// disagree.
const std::string kSha = "ab" + std::string(62, '3');
const std::string kSha2 = "0f" + std::string(62, 'e');

// The document form of a path: as JSON text writes it.
std::string in_doc(const std::string& path) { return json_escape_path(path); }

TEST(JsonEscapePath, EscapesAsAJsonWriter) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"plain/path", "plain/path"},
      {"C:\\Users\\me", "C:\\\\Users\\\\me"},
      {"quote\"d", "quote\\\"d"},
      {std::string("\b\t\n\f\r", 5), "\\b\\t\\n\\f\\r"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
      {"\x7f", "\x7f"},
      {"caf\xc3\xa9/\xe2\x82\xac", "caf\xc3\xa9/\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(json_escape_path(c.in), c.out);
  }
}

struct Folder {
  const char* label;
  // Unescaped, as the functions under test take it; the tests put it through in_doc before placing
  // it in a document.
  std::string media;   // the media folder's path text
  // Already escaped, so it is joined to in_doc(media) as it stands: the Windows entry is two
  // reverse solidi, which JSON reads as one.
  std::string sep;     // its separator as written inside the document
};

// The third folder is full of characters that mean something in a regular expression; it must be
// matched as literal text.
const Folder kFolders[] = {
    {"linux", "/home/u/.local/share/meme.vintrel.app/media", "/"},
    {"windows", "C:\\Users\\Ann\\AppData\\Roaming\\meme.vintrel.app\\media", "\\\\"},
    {"odd characters", "/tmp/a.b+(c)[d]/media", "/"},
};

// Refused cases expect their input back unchanged. Either separator position takes a solidus or an
// escaped reverse solidus, but not a single reverse solidus. The extension ends at the next full
// stop, so ".png.bak" leaves ".bak" behind the placeholder. The subfolder is copied, not checked
// against the digest: "/cd/ab33..." becomes "{{media}}/cd/ab33...", which from_media_placeholders
// would later resolve under "ab".
TEST(ToMediaPlaceholders, RewritesLocalPathsOnly) {
  for (const auto& f : kFolders) {
    SCOPED_TRACE(f.label);
    const std::string folder = in_doc(f.media);
    const std::string name = kSha + ".png";
    const std::string ph = "{{media}}/ab/" + name;
    struct Case { std::string label, doc, want; };
    const std::vector<Case> cases = {
        {"no paths", "{\"layers\":[]}", "{\"layers\":[]}"},
        {"own separators", "{\"src\":\"" + folder + f.sep + "ab" + f.sep + name + "\"}",
         "{\"src\":\"" + ph + "\"}"},
        {"escaped then solidus", folder + "\\\\ab/" + name, ph},
        {"solidus then escaped", folder + "/ab\\\\" + name, ph},
        {"single reverse solidus", folder + "\\ab\\" + name, folder + "\\ab\\" + name},
        {"upper-case digest", folder + "/ab/AB" + std::string(62, '3') + ".png",
         folder + "/ab/AB" + std::string(62, '3') + ".png"},
        {"upper-case subfolder", folder + "/AB/" + name, folder + "/AB/" + name},
        {"63 digits", folder + "/ab/" + kSha.substr(1) + ".png",
         folder + "/ab/" + kSha.substr(1) + ".png"},
        {"65 digits", folder + "/ab/" + kSha + "3.png", folder + "/ab/" + kSha + "3.png"},
        {"no extension", folder + "/ab/" + kSha + ".\"", folder + "/ab/" + kSha + ".\""},
        {"second full stop stays", folder + "/ab/" + kSha + ".png.bak", ph + ".bak"},
        {"thumbs folder", in_doc(f.media + "x") + "/ab/" + name,
         in_doc(f.media + "x") + "/ab/" + name},
        {"two paths", folder + "/ab/" + name + "," + folder + "/0f/" + kSha2 + ".gif",
         ph + ",{{media}}/0f/" + kSha2 + ".gif"},
        {"subfolder digits kept", folder + "/cd/" + name, "{{media}}/cd/" + name},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      // The document holds the escaped folder while the argument is the plain one, so the escaping
      // has to happen inside the function.
      EXPECT_EQ(to_media_placeholders(c.doc, f.media), c.want);
    }
  }
}

TEST(ToMediaPlaceholders, FolderMustMatchExactly) {
  const std::string media = "/home/u/media";
  const std::string name = "/ab/" + kSha + ".png";
  EXPECT_EQ(to_media_placeholders("/HOME/u/media" + name, media), "/HOME/u/media" + name);
  EXPECT_EQ(to_media_placeholders("/other/media" + name, media), "/other/media" + name);
  // Windows: solidi inside the folder part do not match the escaped reverse solidi.
  const std::string win = "C:\\Users\\me\\media";
  EXPECT_EQ(to_media_placeholders("C:/Users/me/media" + name, win), "C:/Users/me/media" + name);
  // A full stop in the folder matches only itself.
  EXPECT_EQ(to_media_placeholders("/a-b/media" + name, "/a.b/media"), "/a-b/media" + name);
}

TEST(ToMediaPlaceholders, RetriesInsideAFailedCandidate) {
  // The folder "aa" occurs at 0 and 1 in "aaa/..."; only the second start matches.
  const std::string doc = "aaa/ab/" + kSha + ".png";
  // At 0 the folder "aa" matches but the next character is "a", not a separator. The search must
  // go on from 1, not from 2 where the failed match ended, or the real path would be missed; the
  // first "a" is then plain text.
  EXPECT_EQ(to_media_placeholders(doc, "aa"), "a{{media}}/ab/" + kSha + ".png");
}

TEST(FromMediaPlaceholders, ResolvesToLocalPaths) {
  for (const auto& f : kFolders) {
    SCOPED_TRACE(f.label);
    // Building the expected path with media_path ties the result to where the store really looks
    // for the file.
    const std::string local = in_doc(media_path(f.media, kSha, "png").string());
    struct Case { std::string label, doc, want; };
    // The subfolder must be two lower-case hex digits, so "zz" and "AB" are refused, but its value
    // is then ignored: "00" still resolves to the folder named by the digest. With three opening
    // braces the match starts at the second, and the first stays in the text.
    const std::vector<Case> cases = {
        {"no placeholders", "{\"a\":1}", "{\"a\":1}"},
        {"one", "\"{{media}}/ab/" + kSha + ".png\"", "\"" + local + "\""},
        {"subfolder from the digest", "{{media}}/zz/" + kSha + ".png",
         "{{media}}/zz/" + kSha + ".png"},
        {"other digits resolve by digest", "{{media}}/00/" + kSha + ".png", local},
        {"reverse solidi refused", "{{media}}\\ab\\" + kSha + ".png",
         "{{media}}\\ab\\" + kSha + ".png"},
        {"upper case refused", "{{media}}/AB/" + kSha + ".png", "{{media}}/AB/" + kSha + ".png"},
        {"short digest", "{{media}}/ab/" + kSha.substr(2) + ".png",
         "{{media}}/ab/" + kSha.substr(2) + ".png"},
        {"nested braces", "{{{media}}/ab/" + kSha + ".png", "{" + local},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(from_media_placeholders(c.doc, f.media), c.want);
    }
  }
}

TEST(FromMediaPlaceholders, WindowsPathsStayValidJson) {
  const std::string win = "C:\\Users\\Ann\\media";
  const std::string out = from_media_placeholders("{\"s\":\"{{media}}/ab/" + kSha + ".png\"}", win);
  EXPECT_NE(out.find("C:\\\\Users\\\\Ann\\\\media"), std::string::npos) << out;
  // The last argument turns exceptions off, so bad JSON gives a discarded value. Unescaped, the
  // folder would put \U, \A and \m into the string, none of which is a JSON escape.
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << out;
  EXPECT_EQ(parsed["s"].get<std::string>(), media_path(win, kSha, "png").string());
}

// The trip is exact because both paths lie in the subfolder of their own digest. The middle check
// makes sure that no local folder leaves the machine in the document.
TEST(Placeholders, OutAndBackRestoresPaths) {
  for (const auto& f : kFolders) {
    SCOPED_TRACE(f.label);
    const std::string doc = "{\"layers\":[{\"src\":\"" +
                            in_doc(media_path(f.media, kSha, "png").string()) + "\"},{\"src\":\"" +
                            in_doc(media_path(f.media, kSha2, "webp").string()) + "\"}]}";
    const std::string out = to_media_placeholders(doc, f.media);
    EXPECT_EQ(out.find(in_doc(f.media)), std::string::npos) << out;
    EXPECT_EQ(from_media_placeholders(out, f.media), doc);
  }
}

TEST(Placeholders, LargeDocumentIsLinear) {
  // A document of repeated near-matches: a backtracking matcher would take very long.
  std::string doc;
  // Each piece stops at 40 of the 64 digits, so the matcher fails 50000 times in about 2.6 million
  // characters. There is no time limit here: a matcher that rescans the rest after each failure
  // shows up as a very slow run.
  for (int i = 0; i < 50000; ++i) doc += "{{media}}/ab/" + std::string(40, 'a');
  EXPECT_EQ(from_media_placeholders(doc, "/m"), doc);
  std::string near;
  for (int i = 0; i < 50000; ++i) near += "/m/ab/" + std::string(40, 'a');
  EXPECT_EQ(to_media_placeholders(near, "/m"), near);
}

}  // namespace
}  // namespace quip::sync
