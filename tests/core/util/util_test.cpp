/*
 * Checks small helpers for digests, hexadecimal and percent encoding, Unicode text, and the
 * creation of files and folders. The text helpers are compared with fixed expected values, mostly
 * in tables. The file tests each work in a temporary folder of their own and look at what is left
 * on disk: contents, modes and stray files. One of them changes the umask, which belongs to the
 * whole process, and puts it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/uuid.h"

using quip::test::IsOk;

namespace quip {
namespace {

TEST(Sha256, KnownDigestsAndStreaming) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 h;
  // Split input must give the well-known digest of "abc", so update has to carry its state from
  // one call to the next.
  h.update("ab");
  h.update("c");
  EXPECT_EQ(h.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_sha256_hex(sha256_hex("x")));
  // The digest of "abc" again, in capitals: only lowercase digits count.
  EXPECT_FALSE(is_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(is_sha256_hex("../etc"));
}

TEST(Ascii, HexDigitsAndPercentEncodedPaths) {
  const unsigned char bytes[] = {0x00, 0x9f, 0xff};
  EXPECT_EQ(to_hex(bytes), "009fff");
  // Only the low four bits matter: 0x1f is taken as 0xf and gives F.
  EXPECT_EQ(std::string({upper_hex_digit(0xa), upper_hex_digit(0x1f)}), "AF");
  struct Case {
    const char* path;
    const char* encoded;
  };
  // Slashes and the marks - _ . ~ stay as they are. Everything else is escaped byte by byte in
  // UTF-8, so the one emoji becomes four escapes.
  for (const Case& c : {Case{"/tmp/a-b_c.d~e", "/tmp/a-b_c.d~e"},
                        Case{"/tmp/a b/%?#&=", "/tmp/a%20b/%25%3F%23%26%3D"},
                        Case{"/x/\xF0\x9F\x98\x80.png", "/x/%F0%9F%98%80.png"},
                        Case{"", ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(percent_encoded_path(c.path), c.encoded);
  }
}

TEST(Text, UnicodeRules) {
  // The count is of code points, not bytes: the second case holds 5 characters in 10 bytes. It
  // also shows that trim takes off the no-break and the ideographic space, while to_lower leaves
  // them in place.
  struct Case { const char* in; const char* trimmed; const char* lower; size_t chars; };
  const Case cases[] = {
      {"  Hello ", "Hello", "  hello ", 8},
      {"\u00A0\u00C9t\u00C9\u3000", "\u00C9t\u00C9", "\u00A0\u00e9t\u00e9\u3000", 5},
      {"", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.trimmed);
    EXPECT_EQ(to_lower(c.in), c.lower);
    EXPECT_EQ(char_count(c.in), c.chars);
  }
  // The literals are split because b is itself a hexadecimal digit and would be read as part of
  // the escape before it.
  EXPECT_EQ(to_valid_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(first_chars("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
  EXPECT_TRUE(is_alphanumeric(U'\u00e9'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
}

TEST(Files, AtomicWriteAndWorkDir) {
  test::IsolatedEnv env;
  const auto target = env.root() / "out.bin";
  ASSERT_THAT(write_file_atomic(target, "first"), IsOk());
  // The second write meets an existing target and must replace it whole.
  ASSERT_THAT(write_file_atomic(target, "second"), IsOk());
  EXPECT_EQ(test::read_file(target), "second");
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(env.root())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u) << "no temporary file may remain";
  auto dir = ensure_work_dir();
  ASSERT_THAT(dir, IsOk());
  EXPECT_EQ(dir.value(), env.root() / "run" / "quipstack");
  // 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(new_uuid().size(), 36u);
}

// The checked creation of the work folder: what another user could have planted at its name
// in /tmp is refused, and nothing is written into it.
TEST(Files, WorkFolderPlantedByAnotherUserOrAsALinkIsRefused) {
  test::IsolatedEnv env;
  const fs::path mine = env.root() / "mine";
  // The first case links to this folder. It has to stay empty, which shows that nothing was made
  // through the link.
  fs::create_directories(mine);
  struct Case {
    const char* name;
    void (*plant)(const fs::path& at, const fs::path& mine);
    bool needs_root;
  };
  const Case cases[] = {
      {"a link to a folder of ours", [](const fs::path& at, const fs::path& m) { fs::create_directory_symlink(m, at); },
       false},
      {"a dangling link", [](const fs::path& at, const fs::path&) { fs::create_symlink("/nowhere/at/all", at); }, false},
      {"a file", [](const fs::path& at, const fs::path&) { test::write_file(at, "x"); }, false},
      {"a folder of another user",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         // ASSERT_EQ returns from this lambda only, so after a failed chown the loop still goes on
         // to its checks.
         ASSERT_EQ(::chown(at.c_str(), 4242, 4242), 0) << std::strerror(errno);
       },
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped \"%s\": giving a folder to another user needs root\n", c.name);
      continue;
    }
    // What a case plants stays on disk, so each case that runs gets a name of its own.
    const fs::path at = env.root() / ("quipstack-" + std::to_string(n++));
    c.plant(at, mine);
    auto made = ensure_work_dir(at);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "The work folder " + at.string() + " " + kWorkFolderNotPrivate);
    EXPECT_TRUE(fs::is_empty(mine));
  }
  // A folder of ours that others may read is made private; a missing one is made private.
  const fs::path open_one = env.root() / "open";
  fs::create_directory(open_one);
  fs::permissions(open_one, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // The parent "new" is missing too, so the call has to make both levels.
  const fs::path missing = env.root() / "new" / "quipstack";
  for (const fs::path& dir : {open_one, missing}) {
    SCOPED_TRACE(dir);
    auto made = ensure_work_dir(dir);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

TEST(Files, PrivateFoldersAndFilesUnderAnOpenUmask) {
  test::IsolatedEnv env;
  // Under 022 a plain creation would give 0755 and 0644, so the private modes checked below must
  // come from the functions themselves.
  const mode_t old = ::umask(022);
  const fs::path deep = env.root() / "a" / "b" / "c";
  ASSERT_THAT(create_private_folders(deep), IsOk());
  ASSERT_THAT(write_file_atomic(deep / "f", "x"), IsOk());
  ASSERT_THAT(create_private_file(deep / "g"), IsOk());
  ::umask(old);
  for (const fs::path& dir : {env.root() / "a", env.root() / "a" / "b", deep})
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
  for (const fs::path& file : {deep / "f", deep / "g"})
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << file;
  EXPECT_FALSE(create_private_folders(deep / "f" / "below").ok()) << "a file is no folder";
}

TEST(Files, HasSizeOnlyForARegularFileOfThatSize) {
  test::TempDir tmp;
  test::write_file(tmp / "clip.onnx", "12345");
  std::filesystem::create_directory(tmp / "folder");
  EXPECT_TRUE(file_has_size(tmp / "clip.onnx", 5));
  EXPECT_FALSE(file_has_size(tmp / "clip.onnx", 4));
  // Size 0 is asked for on purpose: a missing file or a folder must not pass as an empty file.
  EXPECT_FALSE(file_has_size(tmp / "missing.onnx", 0));
  EXPECT_FALSE(file_has_size(tmp / "folder", 0));
}

}  // namespace
}  // namespace quip
