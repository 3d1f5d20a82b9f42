// Header decoding, number parsing and raw frames.
#include <gtest/gtest.h>

#include "dispatch/request.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

// Checks how a command call's headers and body become typed values: header text is decoded like a
// form value, numbers are read as strict decimals, and a raw frame is put together from x-width,
// x-height and the body. An absent optional means a header or number was refused, while frame and
// body refusals carry an error text. The frame tests build their calls with frame_call, which sets
// each body byte to its own offset, so a byte's value tells where in the body it was taken from.
struct HeaderCase {
  const char* label;
  std::string raw;
  std::optional<std::string> decoded;
};

TEST(ReadHeaderText, DecodesLikeOneFormValue) {
  // The value is cut at a bare ampersand before escapes are decoded, so "a&b" gives "a" while
  // "a%26b" keeps its ampersand. Raw high bytes refuse the whole header, yet the same bytes
  // written as escapes are accepted.
  const HeaderCase cases[] = {
      {"plus is a space", "a+b", "a b"},
      {"escaped plus", "%2B", "+"},
      {"escaped ampersand", "a%26b", "a&b"},
      {"bare ampersand ends the value", "a&b", "a"},
      {"lone percent stays", "100%", "100%"},
      {"percent with one hex digit stays", "%4", "%4"},
      {"percent with non-hex stays", "%zz", "%zz"},
      {"utf-8 escapes", "%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"lone FF becomes replacement", "%FF", "\xEF\xBF\xBD"},
      {"equals stays", "a=b", "a=b"},
      {"tab allowed", "a\tb", "a\tb"},
      {"empty is absent", "", std::nullopt},
      {"starting with ampersand is absent", "&x", std::nullopt},
      {"high byte is absent", "caf\xC3\xA9", std::nullopt},
      {"control character is absent", "a\x01", std::nullopt},
      {"DEL is absent", "a\x7F", std::nullopt},
      {"escaped NUL is kept as text", "a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode_header_value(c.raw), c.decoded);
  }
}

TEST(ReadHeaderText, NamesCompareWithoutCaseAndNulNamesNoId) {
  CommandCall call = CommandCall::with_bytes("save_thumb", "", {{"X-Title", "Hello+World"}, {"x-id", "ab%00cd"}});
  EXPECT_EQ(read_header_text(call, "x-title"), "Hello World");
  EXPECT_EQ(read_header_text(call, "X-TITLE"), "Hello World");
  EXPECT_EQ(read_header_text(call, "x-missing"), std::nullopt);
  // One header, two answers: the escaped NUL is kept as text, but the id reader refuses it, so ids
  // have to be read with read_header_id.
  EXPECT_TRUE(read_header_text(call, "x-id").has_value());
  EXPECT_EQ(read_header_id(call, "x-id"), std::nullopt);
}

TEST(ParseU32, AcceptsOnlyPlainDecimals) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"640", 640u}, {"+640", 640u}, {"0", 0u}, {"007", 7u}, {"4294967295", 4294967295u},
      {"4294967296", std::nullopt}, {"-1", std::nullopt}, {"6 40", std::nullopt}, {"+", std::nullopt},
      {"", std::nullopt}, {"1e3", std::nullopt}, {"++1", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  // 4294967295 is the largest value 32 bits hold, and one more must be refused, not wrapped to 0.
  // The twenty nines exceed 64 bits as well, which catches a parser that only checks the range
  // after summing all digits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_u32_decimal(c.text), c.value);
  }
}

TEST(ParseI64, SignedRange) {
  EXPECT_EQ(parse_i64_decimal("-3"), -3);
  EXPECT_EQ(parse_i64_decimal("9223372036854775807"), INT64_MAX);
  // The minimum's magnitude is one more than INT64_MAX, so reading the digits as a positive number
  // and negating afterwards would overflow here.
  EXPECT_EQ(parse_i64_decimal("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_i64_decimal("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_i64_decimal("12.5"), std::nullopt);
}

CommandCall frame_call(std::string width, std::string height, size_t body) {
  Headers h;
  // An empty string leaves the header out altogether, so "" tests a missing header and not an
  // empty one.
  if (!width.empty()) h.add("x-width", width);
  if (!height.empty()) h.add("x-height", height);
  std::string bytes(body, '\0');
  for (size_t i = 0; i < body; ++i) bytes[i] = static_cast<char>(i);
  return CommandCall::with_bytes("steal_detect", bytes, h);
}

TEST(ParseRawFrame, SizesAndPlane) {
  // A 2 x 2 frame needs 2 * 2 * 4 = 16 colour bytes, and the plane adds one byte per pixel, 4
  // more. Bodies of 16 to 19 bytes have no plane, and bytes past 20 are ignored.
  struct Case {
    const char* label;
    size_t body;
    std::optional<std::string> error;
    bool plane;
  } cases[] = {
      {"15 bytes", 15, "frame is smaller than its size says", false},
      {"16 bytes", 16, std::nullopt, false},
      {"19 bytes", 19, std::nullopt, false},
      {"20 bytes", 20, std::nullopt, true},
      {"30 bytes", 30, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CommandCall call = frame_call("2", "2", c.body);
    auto f = parse_raw_frame(call);
    if (c.error) {
      ASSERT_THAT(f, ErrorIs(*c.error));
      continue;
    }
    ASSERT_THAT(f, IsOk());
    EXPECT_EQ(f->width, 2u);
    EXPECT_EQ(f->height, 2u);
    EXPECT_EQ(f->rgba.size(), 16u);
    EXPECT_EQ(f->rgba.front(), '\0');
    // This must stop the test on a mismatch, because the plane is dereferenced below.
    ASSERT_EQ(f->plane.has_value(), c.plane);
    if (c.plane) {
      EXPECT_EQ(f->plane->size(), 4u);
      EXPECT_EQ(f->plane->front(), static_cast<char>(16));
      EXPECT_EQ(f->plane->back(), static_cast<char>(19));
    }
  }
}

TEST(ParseRawFrame, RefusalsInOrder) {
  // Width is checked before height and both before the body, which is why a JSON call without
  // headers reports the width.
  struct Case {
    const char* label;
    CommandCall call;
    const char* error;
  } cases[] = {
      {"no width", frame_call("", "2", 16), "missing width"},
      {"negative width", frame_call("-2", "2", 16), "missing width"},
      {"width too large", frame_call("4294967296", "2", 16), "missing width"},
      {"width zero", frame_call("0", "2", 16), "missing width"},
      {"no height", frame_call("2", "", 16), "missing height"},
      {"height zero", frame_call("2", "0", 16), "missing height"},
      {"JSON body", CommandCall::with_args("steal_detect", json::object()), "missing width"},
      {"product beyond 32 bits", frame_call("4294967295", "4294967295", 64), "frame is smaller than its size says"},
  };
  // A JSON call with the size headers reaches the body check.
  CommandCall json_with_size = CommandCall::with_args("steal_detect", json::object());
  json_with_size.headers.add("x-width", "2");
  json_with_size.headers.add("x-height", "2");
  // In 32-bit arithmetic 4294967295 squared wraps to 1, which would ask for only 4 bytes and let
  // the 64-byte body through. The last row fails if the size is computed that narrowly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto f = parse_raw_frame(c.call);
    ASSERT_THAT(f, ErrorIs(c.error));
  }
  auto f = parse_raw_frame(json_with_size);
  ASSERT_THAT(f, ErrorIs("Expected raw bytes"));
  // A leading plus arrives percent-encoded (a bare "+" decodes as a space).
  EXPECT_THAT(parse_raw_frame(frame_call("%2B2", "2", 16)), IsOk());
  // The header decodes to " 2", and a space is not part of a plain decimal.
  EXPECT_FALSE(parse_raw_frame(frame_call("+2", "2", 16)).ok());
}

TEST(RawBody, JsonIsRefused) {
  auto r = raw_body(CommandCall::with_args("ingest_bytes", json::object()));
  ASSERT_THAT(r, ErrorIs("Expected raw bytes"));
  // The body is a view into the call, which must outlive it.
  const CommandCall call = CommandCall::with_bytes("ingest_bytes", "abc");
  auto ok = raw_body(call);
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ(*ok, "abc");
}

}  // namespace
}  // namespace quip::app
