// The scripts that push a bootstrap answer into the page: the answer as the same JSON in ASCII,
// and failures (including an answer the web view could not run) as the page's error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A large answer goes in pieces of its text, each a string the page joins to the others; what is
// cut and escaped comes back whole, whatever falls at a cut (an escape, a quote, a character
// written as two escapes).
TEST(PushedAnswer, ALargeAnswerGoesInPiecesThatJoinToItsText) {
  const std::string answer = R"({"t":"a\"b\\c 🐸 \u00e9","n":[1,2,3]})";
  const std::string ascii = R"({"t":"a\"b\\c \ud83d\udc38 \u00e9","n":[1,2,3]})";
  EXPECT_EQ(pushed_answer_scripts(5, answer, ascii.size()), std::vector<std::string>{pushed_answer_script(5, answer)})
      << "an answer that fits in one piece is one script";
  for (size_t piece : {1u, 2u, 3u, 7u, 16u}) {
    SCOPED_TRACE(piece);
    const std::vector<std::string> scripts = pushed_answer_scripts(5, answer, piece);
    ASSERT_EQ(scripts.size(), (ascii.size() + piece - 1) / piece);
    std::string joined;
    for (size_t i = 0; i < scripts.size(); ++i) {
      const std::string head = std::string(R"(window.__quipstackBootstrap({"id":5,")") +
                               (i + 1 == scripts.size() ? "last" : "part") + R"(":")";
      ASSERT_EQ(scripts[i].rfind(head, 0), 0u) << scripts[i];
      ASSERT_EQ(scripts[i].substr(scripts[i].size() - 3), R"("}))");
      // The string's body read back as JavaScript reads it.
      const std::string body = scripts[i].substr(head.size(), scripts[i].size() - head.size() - 3);
      for (size_t k = 0; k < body.size(); ++k) {
        if (body[k] == '\\') {
          ASSERT_LT(k + 1, body.size());
          ASSERT_TRUE(body[k + 1] == '"' || body[k + 1] == '\\') << body;
          ++k;
        } else {
          ASSERT_NE(body[k], '"') << body;
        }
        joined += body[k];
      }
    }
    EXPECT_EQ(joined, ascii);
  }
  EXPECT_EQ(pushed_answer_scripts(2, "{\"t\":\"\xff\"}", 1),
            std::vector<std::string>{R"(window.__quipstackBootstrap({"error":"The library's answer could not be sent to the window.","id":2}))"});
}

}  // namespace
}  // namespace quip::shell
