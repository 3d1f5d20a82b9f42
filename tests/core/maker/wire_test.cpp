// What the naming and cut-out requests put on the wire, header line by header line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "maker/service.h"
#include "maker_test_support.h"
#include "support/result_matchers.h"
#include "wire_capture.h"

using quip::test::IsOk;

namespace quip::maker {
namespace {

// Each test gets a fresh capture, already listening when SetUp() runs, so seen() holds only that
// test's requests.
class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    // A redirect left in the environment would send the requests somewhere other than the capture.
    unsetenv("QUIPSTACK_TEST_CONNECT_TO");
    setenv("QUIPSTACK_SERVICE_URL", capture.base().c_str(), 1);
  }
  void TearDown() override { unsetenv("QUIPSTACK_SERVICE_URL"); }
  test::WireCapture capture;
};

TEST_F(Wire, NamingRequestCarriesTagsAndNoContentType) {
  struct Case {
    const char* label;
    std::string tags;
    std::string sent;
  };
  const Case cases[] = {
      {"no tags: the header is there, empty", "", ""},
      {"encoded tags", "cat, funny dog", "cat,funny+dog"},
      {"empty pieces", "a,,b", "a,,b"},
  };
  std::string picture = test::binary_picture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_THAT(describe_image(picture, c.tags), IsOk());
  }
  auto seen = capture.seen();
  // Requests are recorded in the order they were made, so one per case lets the loop below match
  // seen[i] with cases[i].
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(seen[i].request_line, "POST /api/describe HTTP/1.1");
    EXPECT_EQ(seen[i].count("x-tags"), 1u);
    // header() gives std::nullopt for a missing header, so the first case passes only if "x-tags"
    // was really sent with an empty value.
    EXPECT_EQ(seen[i].header("x-tags"), cases[i].sent);
    EXPECT_EQ(seen[i].count("Content-Type"), 0u);
    EXPECT_EQ(seen[i].header("User-Agent"), "QuipStack/0.1 (names)");
    EXPECT_EQ(seen[i].body, picture);
  }
}

// The reverse of the naming request: one Content-Type and no "x-tags". Counting the lines matters,
// as header() alone would not reveal a second Content-Type added by the HTTP client.
TEST_F(Wire, CutOutRequestCarriesOnePngContentType) {
  std::string png = test::binary_picture();
  ASSERT_THAT(sticker_cut(png), IsOk());
  auto seen = capture.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request_line, "POST /api/cut HTTP/1.1");
  EXPECT_EQ(seen[0].count("Content-Type"), 1u);
  EXPECT_EQ(seen[0].header("Content-Type"), "image/png");
  EXPECT_EQ(seen[0].header("User-Agent"), "QuipStack/0.1 (sticker maker)");
  EXPECT_EQ(seen[0].count("x-tags"), 0u);
  EXPECT_EQ(seen[0].body, png);
}

}  // namespace
}  // namespace quip::maker
