// The Result matchers: what they accept, and that a failure message names the error (or the
// value) rather than only "false".
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/result_matchers.h"

namespace quip::test {
namespace {

using ::testing::DescribeMatcher;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

Result<int> answer(bool ok) { return ok ? Result<int>(42) : Result<int>(error("The disk is full.")); }
// A Status carries no value, so it covers the matchers and the printing where there is only
// success or an error text.
Status done(bool ok) { return ok ? ok_status() : Status(error("Couldn't write media/ab/cat.png: No space left")); }

// The shape of an HTTP fetch's answer: ok(), and the failure's text beside it.
struct Fetch {
  // With no error() method this type fails ResultLike and meets FetchLike, which sends IsOk down
  // its `failure.text` branch.
  bool fetched = false;
  struct {
    std::string text;
  } failure;
  bool ok() const { return fetched; }
};

// The explanation a matcher gives for `value` (empty when it gives none).
template <class M, class V>
std::string explain(const M& matcher, const V& value) {
  ::testing::StringMatchResultListener listener;
  ::testing::Matcher<const V&>(matcher).MatchAndExplain(value, &listener);
  return listener.str();
}

TEST(ResultMatchers, MatchWhatTheySay) {
  EXPECT_THAT(answer(true), IsOk());
  EXPECT_THAT(done(true), IsOk());
  EXPECT_THAT(answer(false), Not(IsOk()));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_THAT((Fetch{true, {}}), IsOk());
  EXPECT_THAT(answer(true), IsOkAndHolds(42));
  EXPECT_THAT(answer(true), IsOkAndHolds(::testing::Gt(40)));
  EXPECT_THAT(answer(true), Not(IsOkAndHolds(41)));
  // Here Not passes because there is no value to compare, while the line before it passes because
  // 42 is not 41.
  EXPECT_THAT(answer(false), Not(IsOkAndHolds(42)));
  EXPECT_THAT(Result<std::vector<int>>(std::vector<int>{1, 2}), IsOkAndHolds(ElementsAre(1, 2)));
  EXPECT_THAT(answer(false), ErrorIs("The disk is full."));
  EXPECT_THAT(answer(false), ErrorIs(std::string("The disk is full.")));
  EXPECT_THAT(done(false), ErrorIs(HasSubstr("No space left")));
  EXPECT_THAT(answer(false), Not(ErrorIs("The disk is fine.")));
  // The wildcard accepts every text, so only the result being ok can make ErrorIs refuse it.
  EXPECT_THAT(answer(true), Not(ErrorIs(::testing::_)));
}

TEST(ResultMatchers, ExplanationsNameTheErrorOrTheValue) {
  // Each explanation is worked out while the table is built; the loop below only compares texts,
  // and in full, so a change of wording in a matcher must be made here too.
  const struct {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"IsOk on an error", explain(IsOk(), done(false)),
       "which failed with \"Couldn't write media/ab/cat.png: No space left\""},
      {"IsOk on a failed fetch", explain(IsOk(), Fetch{false, {"Connection refused"}}),
       "which failed with \"Connection refused\""},
      {"IsOkAndHolds on an error", explain(IsOkAndHolds(42), answer(false)), "which failed with \"The disk is full.\""},
      {"IsOkAndHolds on another value", explain(IsOkAndHolds(41), answer(true)), "whose value 42 doesn't match"},
      {"ErrorIs on an ok result", explain(ErrorIs("x"), answer(true)), "which is ok"},
      {"ErrorIs on another error", explain(ErrorIs("x"), answer(false)),
       "whose error \"The disk is full.\" doesn't match"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // A description needs the Result type spelled out, since these matchers take no fixed type until
  // they are converted.
  EXPECT_EQ(DescribeMatcher<Result<int>>(IsOk()), "is ok");
  EXPECT_EQ(DescribeMatcher<Result<int>>(IsOkAndHolds(42)), "is ok and has a value that is equal to 42");
  EXPECT_EQ(DescribeMatcher<Status>(ErrorIs("gone")), "is an error whose text is equal to \"gone\"");
  // gtest finds PrintTo through the Result's own namespace; without it the value or error would
  // not be printed this way.
  EXPECT_EQ(::testing::PrintToString(answer(true)), "ok with value 42");
  EXPECT_EQ(::testing::PrintToString(done(true)), "ok");
  EXPECT_EQ(::testing::PrintToString(answer(false)), "error \"The disk is full.\"");
}

TEST(ResultMatchers, AFailedExpectationPrintsTheError) {
  // Passes only when the inner expectation fails exactly once, non-fatally, with the given text in
  // its message.
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(done(false), IsOk()), "No space left");
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(answer(false), IsOkAndHolds(42)), "The disk is full.");
  // The expected text comes from PrintTo, as the matcher itself says only "which is ok".
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(answer(true), ErrorIs(StartsWith("The"))), "ok with value 42");
}

}  // namespace
}  // namespace quip::test
