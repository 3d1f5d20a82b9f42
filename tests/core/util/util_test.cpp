#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"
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
  h.update("ab");
  h.update("c");
  EXPECT_EQ(h.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_sha256_hex(sha256_hex("x")));
  EXPECT_FALSE(is_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(is_sha256_hex("../etc"));
}

TEST(Text, UnicodeRules) {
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
  EXPECT_EQ(to_valid_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(first_chars("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
  EXPECT_TRUE(is_alphanumeric(U'\u00e9'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
}

TEST(Files, AtomicWriteAndWorkDir) {
  test::IsolatedEnv env;
  const auto target = env.root() / "out.bin";
  ASSERT_THAT(write_file_atomic(target, "first"), IsOk());
  ASSERT_THAT(write_file_atomic(target, "second"), IsOk());
  EXPECT_EQ(test::read_file(target), "second");
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(env.root())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u) << "no temporary file may remain";
  auto dir = ensure_work_dir();
  ASSERT_THAT(dir, IsOk());
  EXPECT_EQ(dir.value(), env.root() / "run" / "quipstack");
  EXPECT_EQ(new_uuid().size(), 36u);
}

}  // namespace
}  // namespace quip
