// The scripts that push a bootstrap answer into the page: the answer as the same JSON in ASCII,
// and failures (including an answer the web view could not run) as the page's error.
#include <gtest/gtest.h>

#include "linux/window/pushed_answer.h"

namespace quip::shell {
namespace {

TEST(PushedAnswer, CarriesTheAnswerInAsciiAndEveryFailureAsText) {
  // Characters beyond ASCII are escaped (a pair of escapes beyond U+FFFF), escapes already there
  // and everything else kept.
  EXPECT_EQ(pushed_answer_script(7, R"({"memes":[],"title":"caf\u00e9 ☕ é 🐸\n"})"),
            R"(window.__quipstackBootstrap({"id":7,"answer":{"memes":[],"title":"caf\u00e9 \u2615 \u00e9 \ud83d\udc38\n"}}))");
  EXPECT_EQ(pushed_failure_script(3, "The library is \"busy\".\n"),
            R"(window.__quipstackBootstrap({"error":"The library is \"busy\".\n","id":3}))");
  // Broken UTF-8 in an answer would make the web view run nothing at all.
  const std::string refused =
      R"(window.__quipstackBootstrap({"error":"The library's answer could not be sent to the window.","id":2}))";
  for (const char* broken : {"{\"title\":\"\xff\"}", "{\"t\":\"\xc3\"}", "{\"t\":\"\xed\xa0\x80\"}", "{\"t\":\"\xc0\xaf\"}"}) {
    EXPECT_EQ(pushed_answer_script(2, broken), refused) << broken;
  }
}

}  // namespace
}  // namespace quip::shell
