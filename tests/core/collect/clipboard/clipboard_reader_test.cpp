// The CLIPBOARD reader for real: a private Xvfb display, xclip owning the selection with a
// copied file list, a PNG, a BMP, a link and plain text, each read back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "linux/clipboard_read/clipboard_reader.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "linux/tools/x_session/x_session.h"

using quip::test::IsOk;

namespace quip::linux_clipboard {
namespace {

class Xvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null && command -v xclip >/dev/null") != 0) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(x_.ok());
  }
  // xclip serves the file under the target until the next copy replaces it.
  void copy(const std::string& target, const std::string& bytes) {
    test::write_file(dir_ / "in", bytes);
    std::string cmd = "xclip -selection clipboard -t '" + target + "' -i " + (dir_ / "in").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A bare display: no window manager, no bus.
  test::XSession x_{test::XSession::Options{false, false, "64x64x24"}};
  test::TempDir dir_;
};

TEST_F(Xvfb, EmptyClipboardOffersNothing) {
  auto got = read_clipboard_selection({"image/png", "UTF8_STRING"});
  ASSERT_THAT(got, IsOk());
  EXPECT_FALSE(*got);
}

TEST_F(Xvfb, ReadsEachCopiedKind) {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300000, 'p');  // large: read through INCR
  struct C { const char* target; std::string bytes; std::vector<std::string> ask; } cases[] = {
      {"text/uri-list", "file:///tmp/a.png\r\n", {"text/uri-list", "image/png"}},
      {"image/png", png, {"text/uri-list", "image/png"}},
      {"image/bmp", std::string("BM\0\0\0\0", 6) + "bitmap", {"image/png", "image/bmp"}},
      {"UTF8_STRING", "https://example.com/cat.gif", {"UTF8_STRING"}},
      {"UTF8_STRING", "just some words \u00e9", {"image/png", "UTF8_STRING"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    copy(c.target, c.bytes);
    auto got = read_clipboard_selection(c.ask);
    ASSERT_THAT(got, IsOk());
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->target, c.target);
    EXPECT_EQ((*got)->bytes.size(), c.bytes.size());
    EXPECT_TRUE((*got)->bytes == c.bytes);
  }
  // A target the owner does not offer is not read.
  copy("image/png", png);
  auto text = read_clipboard_selection({"text/uri-list"});
  ASSERT_THAT(text, IsOk());
  EXPECT_FALSE(*text);
}

}  // namespace
}  // namespace quip::linux_clipboard
