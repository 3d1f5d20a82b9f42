// Test-only: GoogleMock matchers for quip::Result that print the error when they fail, where
// EXPECT_TRUE(r.ok()) prints only "false":
//   EXPECT_THAT(open_library(dir), IsOk());
//   ASSERT_THAT(read_meme(db, id), IsOkAndHolds(Field(&Meme::title, "cat")));
//   EXPECT_THAT(restore(zip), ErrorIs("That backup is damaged."));      // the whole text
//   EXPECT_THAT(restore(zip), ErrorIs(HasSubstr("damaged")));          // or any string matcher
// A failed Result prints as its error, an ok one as its value (PrintTo below).
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "util/result.h"

namespace quip {

// How gtest prints a Result in a failure message: "ok", with the value when there is one, or
// the error's text.
template <class T>
void PrintTo(const Result<T>& r, std::ostream* os) {
  if (!r.ok()) {
    *os << "error \"" << r.error() << "\"";
    return;
  }
  *os << "ok";
  if constexpr (!std::is_same_v<T, Unit>) *os << " with value " << ::testing::PrintToString(r.value());
}

}  // namespace quip

namespace quip::test {

namespace result_matchers_detail {

// Anything with ok() and an error() text: Result<T> of every T, a command's result.
template <class R>
concept ResultLike = requires(const R& r) {
  { r.ok() } -> std::convertible_to<bool>;
  { r.error() } -> std::convertible_to<std::string>;
};

// The same with the failure's text in `failure.text`: an HTTP fetch's answer.
template <class R>
concept FetchLike = requires(const R& r) {
  { r.ok() } -> std::convertible_to<bool>;
  { r.failure.text } -> std::convertible_to<std::string>;
};

class IsOkMatcher {
 public:
  template <class R>
    requires ResultLike<R> || FetchLike<R>
  bool MatchAndExplain(const R& r, ::testing::MatchResultListener* listener) const {
    if (r.ok()) return true;
    if constexpr (ResultLike<R>) {
      *listener << "which failed with \"" << r.error() << "\"";
    } else {
      *listener << "which failed with \"" << r.failure.text << "\"";
    }
    return false;
  }
  void DescribeTo(std::ostream* os) const { *os << "is ok"; }
  void DescribeNegationTo(std::ostream* os) const { *os << "is an error"; }
};

class ErrorIsMatcher {
 public:
  explicit ErrorIsMatcher(::testing::Matcher<const std::string&> text) : text_(std::move(text)) {}
  template <ResultLike R>
  bool MatchAndExplain(const R& r, ::testing::MatchResultListener* listener) const {
    if (r.ok()) {
      *listener << "which is ok";
      return false;
    }
    const std::string& error = r.error();
    ::testing::StringMatchResultListener why;
    const bool matched = text_.MatchAndExplain(error, &why);
    *listener << "whose error \"" << error << "\"" << (matched ? " matches" : " doesn't match");
    if (!why.str().empty()) *listener << ", " << why.str();
    return matched;
  }
  void DescribeTo(std::ostream* os) const {
    *os << "is an error whose text ";
    text_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "is ok, or an error whose text ";
    text_.DescribeNegationTo(os);
  }

 private:
  ::testing::Matcher<const std::string&> text_;
};

// IsOkAndHolds for one Result type: the inner matcher is cast to the value's type here, so it
// can describe itself.
template <class R>
class IsOkAndHoldsImpl : public ::testing::MatcherInterface<R> {
 public:
  using Value = std::decay_t<decltype(std::declval<const std::decay_t<R>&>().value())>;
  template <class Inner>
  explicit IsOkAndHoldsImpl(const Inner& inner) : inner_(::testing::SafeMatcherCast<const Value&>(inner)) {}
  bool MatchAndExplain(R r, ::testing::MatchResultListener* listener) const override {
    if (!r.ok()) {
      *listener << "which failed with \"" << r.error() << "\"";
      return false;
    }
    ::testing::StringMatchResultListener why;
    const bool matched = inner_.MatchAndExplain(r.value(), &why);
    *listener << "whose value " << ::testing::PrintToString(r.value()) << (matched ? " matches" : " doesn't match");
    if (!why.str().empty()) *listener << ", " << why.str();
    return matched;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "is ok and has a value that ";
    inner_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const override {
    *os << "is an error, or has a value that ";
    inner_.DescribeNegationTo(os);
  }

 private:
  ::testing::Matcher<const Value&> inner_;
};

template <class Inner>
class IsOkAndHoldsMatcher {
 public:
  explicit IsOkAndHoldsMatcher(Inner inner) : inner_(std::move(inner)) {}
  template <class R>
    requires ResultLike<std::decay_t<R>>
  operator ::testing::Matcher<R>() const {  // NOLINT: the conversion gmock asks for
    return ::testing::Matcher<R>(new IsOkAndHoldsImpl<R>(inner_));
  }

 private:
  Inner inner_;
};

}  // namespace result_matchers_detail

// The Result is ok; a failure prints its error.
inline ::testing::PolymorphicMatcher<result_matchers_detail::IsOkMatcher> IsOk() {
  return ::testing::MakePolymorphicMatcher(result_matchers_detail::IsOkMatcher());
}

// The Result is ok and its value matches `inner` (a matcher, or a value to compare with ==).
template <class Inner>
result_matchers_detail::IsOkAndHoldsMatcher<Inner> IsOkAndHolds(Inner inner) {
  return result_matchers_detail::IsOkAndHoldsMatcher<Inner>(std::move(inner));
}

// The Result failed and its error's text matches `text` (a string to equal, or a string matcher).
template <class Text>
::testing::PolymorphicMatcher<result_matchers_detail::ErrorIsMatcher> ErrorIs(Text text) {
  return ::testing::MakePolymorphicMatcher(
      result_matchers_detail::ErrorIsMatcher(::testing::SafeMatcherCast<const std::string&>(std::move(text))));
}

}  // namespace quip::test
