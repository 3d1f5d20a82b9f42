// The cut-out request against the local stand-in: what is sent, the bytes passed on unchanged,
// and every failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "maker/service.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "maker_test_support.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::maker {
namespace {

TEST(StickerCut, SendsThePngAndPassesTheAnswerOnByteForByte) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  // The length is given because a plain C string would end at the \0: 16 characters of text, three
  // escaped bytes and the literal's own terminator make 20.
  std::string cut_out("not a PNG at all\0\xff\x01", 20);
  s.reply("/api/cut", 200, cut_out, "application/octet-stream");
  std::string png = test::binary_picture();
  auto got = sticker_cut(png);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, cut_out);
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].host, "api.quipstack.app");
  EXPECT_EQ(seen[0].path, "/api/cut");
  EXPECT_EQ(seen[0].header("User-Agent"), "QuipStack/0.1 (sticker maker)");
  EXPECT_EQ(seen[0].header("Content-Type"), "image/png");
  EXPECT_EQ(seen[0].header("x-tags"), std::nullopt);
  // The picture is 776 bytes, an 8-byte signature and three rounds of all 256 values, so a body
  // cut at a zero byte or altered as text would differ here.
  EXPECT_EQ(seen[0].body, png);
}

// Runs a table of answers through one server. A 2xx status makes the body the result whatever its
// type says; otherwise the text comes from a non-empty string in the JSON "error" member, or else
// is kCutFailed.
TEST(StickerCut, AnswersBecomeBytesOrSentences) {
  struct Case {
    const char* label;
    int status;
    std::string body;
    std::string type;
    // Presence decides the branch, not content: the "empty success" case holds an empty string and
    // still expects success, while std::nullopt expects the error.
    std::optional<std::string> bytes;  // else the error below
    std::string error;
  };
  const std::string fallback(kCutFailed);
  const Case cases[] = {
      {"JSON on success is bytes too", 200, R"({"error":"x"})", "application/json", R"({"error":"x"})", ""},
      {"empty success", 200, "", "image/png", "", ""},
      {"other 2xx", 206, "abc", "", "abc", ""},
      {"service message", 500, R"({"error":"The cutter is asleep"})", "application/json", std::nullopt,
       "The cutter is asleep"},
      {"service message on 400", 400, R"({"error":"That isn't a PNG"})", "application/json", std::nullopt,
       "That isn't a PNG"},
      {"HTML page", 404, "<html>Not here</html>", "text/html", std::nullopt, fallback},
      {"error member not a string", 500, R"({"error":5})", "application/json", std::nullopt, fallback},
      {"error member null", 500, R"({"error":null})", "application/json", std::nullopt, fallback},
      {"error member empty", 500, R"({"error":""})", "application/json", std::nullopt, fallback},
      {"no error member", 502, R"({"reason":"x"})", "application/json", std::nullopt, fallback},
      {"not JSON", 500, "Internal Server Error", "text/plain", std::nullopt, fallback},
      {"empty failure", 500, "", "", std::nullopt, fallback},
  };
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    s.reply("/api/cut", c.status, c.body, c.type);
    auto got = sticker_cut("png");
    if (c.bytes) {
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(*got, *c.bytes);
    } else {
      ASSERT_THAT(got, ErrorIs(c.error));
    }
  }
}

TEST(StickerCut, LargeCutOutArrivesWhole) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  std::string big(12 * 1024 * 1024, '\0');
  // Marks every 4093rd byte of the 12 MiB. The step is 3 short of 4096, so the marks drift against
  // blocks of that size and a lost or shifted block shows up; the second mark, at 4093, is 126883
  // cut to the byte 0xA3.
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i * 31);
  s.reply("/api/cut", 200, big, "image/png");
  auto got = sticker_cut("png");
  ASSERT_THAT(got, IsOk());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 12 MiB strings.
  EXPECT_TRUE(*got == big);
}

// Three answers that cannot be used, in turn: one too large, one that breaks off, and a failure
// whose message is buried in too much data. The first two report a reading error, the third the
// general failure sentence.
TEST(StickerCut, OversizedOrBrokenAnswersGiveTheClientsText) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.on("/api/cut", [](const httplib::Request&, httplib::Response& res) {
    // Announces 1 GiB but builds it in chunks of at most 65,536 bytes, so the whole body is never
    // held in memory. Once the client hangs up, the failed write ends the provider.
    res.set_content_provider(1ull << 30, "image/png", [](size_t, size_t length, httplib::DataSink& sink) {
      std::string chunk(std::min<size_t>(length, 65536), 'x');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  auto got = sticker_cut("png");
  ASSERT_THAT(got, ErrorIs("Couldn't read the cut-out picture: the answer was larger than Quipstack takes in."));

  // The answer ends early: the head said more bytes were coming.
  s.on("/api/cut", [](const httplib::Request&, httplib::Response& res) {
    // Promises 1000 bytes, sends 10 and returns false, which makes httplib give up the answer 990
    // bytes short.
    res.set_content_provider(1000, "image/png", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      return false;
    });
  });
  got = sticker_cut("png");
  ASSERT_FALSE(got.ok());
  // Only the prefix is fixed, as the rest gives the cause. The text must also differ from
  // kCutUnreachable, because the service did begin to answer.
  EXPECT_TRUE(got.error().starts_with("Couldn't read the cut-out picture: ")) << got.error();
  EXPECT_NE(got.error(), kCutUnreachable);

  // A failure answer too large to hold a message.
  std::string big_error = R"({"error":"Big","pad":")" + std::string(2 * 1024 * 1024, 'p') + "\"}";
  // The body is valid JSON with the message "Big", but 2 MiB of padding follows it, so the
  // fallback is expected in place of that message.
  s.reply("/api/cut", 500, big_error);
  got = sticker_cut("png");
  ASSERT_THAT(got, ErrorIs(kCutFailed));
}

TEST(StickerCut, UnreachableOrSilentServiceGivesTheConnectionSentence) {
  int port;
  {
    // Started only to obtain a port number; at the end of the block the server is gone and the
    // port has no listener.
    test::StandInServer gone{test::StandInServer::Tls::Yes, {"*"}};
    port = gone.port();
  }
  setenv("QUIPSTACK_TEST_CONNECT_TO", ("::127.0.0.1:" + std::to_string(port)).c_str(), 1);
  auto got = sticker_cut("png");
  ASSERT_THAT(got, ErrorIs(kCutUnreachable));

  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.on("/api/cut", [](const httplib::Request&, httplib::Response& res) {
    // Sleeps well past the 700 ms total limit of short_limits(), so the call runs out of time
    // before any part of the answer, even its head, is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content("png", "image/png");
  });
  got = sticker_cut("png", test::short_limits());
  ASSERT_THAT(got, ErrorIs(kCutUnreachable));

  // Takes away the setting that makes the client trust the test CA. A failed certificate check
  // must read the same to the user as a service that cannot be reached.
  unsetenv("QUIPSTACK_TEST_CA_FILE");
  got = sticker_cut("png");
  ASSERT_THAT(got, ErrorIs(kCutUnreachable));
}

TEST(StickerCut, CutOutThatStallsAfterItsHeadGivesTheClientsText) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.on("/api/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "image/png", [](size_t offset, size_t, httplib::DataSink& sink) {
      // The first call sends 4 of the 100 promised bytes; the next comes with offset 4 and stalls
      // beyond the 700 ms limit. As the head has arrived by then, the time-out counts as a reading
      // error, unlike the silent service above.
      if (offset == 0) return sink.write("\x89PNG", 4);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return false;
    });
  });
  auto got = sticker_cut("png", test::short_limits());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("Couldn't read the cut-out picture: ")) << got.error();
}

}  // namespace
}  // namespace quip::maker
