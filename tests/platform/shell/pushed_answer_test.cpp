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

// A piece's string body read back as JavaScript reads it (the pieces escape only '"', '\\' and
// control characters, those as \u00XX).
std::string piece_text(const std::string& body) {
  std::string text;
  for (size_t k = 0; k < body.size(); ++k) {
    if (body[k] == '"') ADD_FAILURE() << body;
    if (body[k] != '\\') {
      text += body[k];
    } else if (k + 5 < body.size() && body.compare(k + 1, 3, "u00") == 0) {
      text += static_cast<char>(std::stoi(body.substr(k + 4, 2), nullptr, 16));
      k += 5;
    } else if (k + 1 < body.size() && (body[k + 1] == '"' || body[k + 1] == '\\')) {
      text += body[++k];
    } else {
      ADD_FAILURE() << "a stray escape: " << body;
    }
  }
  return text;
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
      joined += piece_text(scripts[i].substr(head.size(), scripts[i].size() - head.size() - 3));
    }
    EXPECT_EQ(joined, ascii);
  }
  EXPECT_EQ(pushed_answer_scripts(2, "{\"t\":\"\xff\"}", 1),
            std::vector<std::string>{R"(window.__quipstackBootstrap({"error":"The library's answer could not be sent to the window.","id":2}))"});
}

// An answer pushed as it is written: its parts and its end as pieces that join to its text, each
// a "part" but the very last; an answer of no parts as the whole answer's scripts; a part that
// cannot be sent fails the answer once, and nothing goes after.
TEST(PushedAnswer, AnAnswerWrittenInPartsGoesAsItsPartsAndThenItsEnd) {
  const std::vector<std::string> parts = {"{\"memes\":{\"blocks\":[\n{\"t\":\"\xf0\x9f\x90\xb8\"}", "\n,{\"t\":\"b\\\"\"}", ""};
  const std::string end = "\n]},\"version\":\"7\"}";
  for (size_t piece : {1u, 5u, 1000u}) {
    SCOPED_TRACE(piece);
    PushedAnswerWriter writer(4, piece);
    std::vector<std::string> scripts;
    for (const std::string& p : parts) {
      for (std::string& s : writer.part(p)) scripts.push_back(std::move(s));
    }
    for (std::string& s : writer.last(end)) scripts.push_back(std::move(s));
    std::string joined;
    for (size_t i = 0; i < scripts.size(); ++i) {
      const std::string head = std::string(R"(window.__quipstackBootstrap({"id":4,")") +
                               (i + 1 == scripts.size() ? "last" : "part") + R"(":")";
      ASSERT_EQ(scripts[i].rfind(head, 0), 0u) << scripts[i];
      joined += piece_text(scripts[i].substr(head.size(), scripts[i].size() - head.size() - 3));
    }
    EXPECT_EQ(joined, "{\"memes\":{\"blocks\":[\n{\"t\":\"\\ud83d\\udc38\"}\n,{\"t\":\"b\\\"\"}" + end);
  }
  PushedAnswerWriter whole(6, 1000);
  EXPECT_EQ(whole.last(end), pushed_answer_scripts(6, end, 1000));
  PushedAnswerWriter ended_empty(6, 1000);
  ended_empty.part("{");
  EXPECT_EQ(ended_empty.last(""), std::vector<std::string>{R"(window.__quipstackBootstrap({"id":6,"last":""}))"});

  PushedAnswerWriter broken(2, 1000);
  EXPECT_EQ(broken.part("{\"t\":\"a\"").size(), 1u);
  EXPECT_EQ(broken.part(",\"u\":\"\xff\""), std::vector<std::string>{pushed_answer_script(2, "{\"t\":\"\xff\"}")})
      << "the answer's failure";
  EXPECT_TRUE(broken.part("}").empty());
  EXPECT_TRUE(broken.last("}").empty());
  EXPECT_TRUE(broken.failure("Another.").empty());
  PushedAnswerWriter failed(3, 1000);
  EXPECT_EQ(failed.failure("The library is busy."), std::vector<std::string>{pushed_failure_script(3, "The library is busy.")});
  EXPECT_TRUE(failed.last("{}").empty());
}

}  // namespace
}  // namespace quip::shell
