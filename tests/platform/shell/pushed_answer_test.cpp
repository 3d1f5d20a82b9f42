// The scripts that push a bootstrap answer into the page: the answer as it is, and failures
// (including an answer the web view could not run) as the page's error.
#include <gtest/gtest.h>

#include "linux/window/pushed_answer.h"

namespace quip::shell {
namespace {

TEST(PushedAnswer, CarriesTheAnswerAsItIsAndEveryFailureAsText) {
  EXPECT_EQ(pushed_answer_script(7, R"({"memes":[],"title":"caf\u00e9 ☕"})"),
            R"(window.__quipstackBootstrap({"id":7,"answer":{"memes":[],"title":"caf\u00e9 ☕"}}))");
  EXPECT_EQ(pushed_failure_script(3, "The library is \"busy\".\n"),
            R"(window.__quipstackBootstrap({"error":"The library is \"busy\".\n","id":3}))");
  // Broken UTF-8 in an answer would make the web view run nothing at all.
  EXPECT_EQ(pushed_answer_script(2, "{\"title\":\"\xff\"}"),
            R"(window.__quipstackBootstrap({"error":"The library's answer could not be sent to the window.","id":2}))");
}

}  // namespace
}  // namespace quip::shell
