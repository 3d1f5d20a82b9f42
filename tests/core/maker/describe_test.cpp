// The naming request against the local stand-in: what is sent, and every kind of answer.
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

using nlohmann::ordered_json;

// Sends naming requests to a local TLS server and compares the outcome with a JSON value or an
// error sentence. When no answer begins, because of a refused connection, a rejected certificate
// or silence, the result is kNameUnreachable. An answer that begins but cannot be used gives
// kNameFailed, unless a failing status carries a usable error text, which is then passed on. Some
// tests steer the client through environment variables, which are set or cleared just before the
// call.
TEST(Describe, SendsThePictureTagsAndAgentAndNoContentType) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.reply("/api/describe", 200, R"({"title":"Cat","tags":["cat"]})");
  std::string picture = test::binary_picture();
  auto got = describe_image(picture, "cat, funny dog,café");
  ASSERT_THAT(got, IsOk());
  auto seen = s.seen();
  // One request and no repeat; the assertion also guards the indexing below.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].host, "api.quipstack.app");
  EXPECT_EQ(seen[0].path, "/api/describe");
  EXPECT_EQ(seen[0].header("User-Agent"), "QuipStack/0.1 (names)");
  // The stand-in's server percent-decodes header values; wire_test.cpp checks the sent form.
  EXPECT_EQ(seen[0].header("x-tags"), "cat,funny+dog,café");
  // nullopt means the header is absent altogether, not present with an empty value.
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  // The picture travels as the raw body, byte for byte, without a form or text encoding around it.
  EXPECT_EQ(seen[0].body, picture);
}

TEST(Describe, ServiceBaseAddressCanBeMoved) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.reply("/api/describe", 200, "true");
  // The address ends in a slash, yet the path seen below has a single one, so joining must not
  // double it.
  setenv("QUIPSTACK_SERVICE_URL", "https://localhost/", 1);
  auto got = describe_image("x", "");
  // Cleared before the first assertion, because a failed ASSERT leaves the test at once and would
  // let the address leak into later tests.
  unsetenv("QUIPSTACK_SERVICE_URL");
  ASSERT_THAT(got, IsOk());
  auto seen = s.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, "localhost");
  EXPECT_EQ(seen[0].path, "/api/describe");
}

TEST(Describe, AnswersBecomeValuesOrSentences) {
  struct Case {
    const char* label;
    int status;
    std::string body;
    std::string type;
    std::optional<ordered_json> value;  // else the error below
    std::string error;
  };
  const std::string fallback(kNameFailed);
  // The nesting limit lies somewhere between these two depths, 100 and 2000; the test does not fix
  // it more closely.
  std::string deep = std::string(2000, '[') + std::string(2000, ']');
  std::string shallow = std::string(100, '[') + std::string(100, ']');
  // On a 2xx status the whole body must be one JSON value, whatever its content type, and an error
  // member is ordinary data. On other statuses, 302 included, the body matters only as an object
  // whose error member is a string that is not blank.
  const Case cases[] = {
      {"object", 200, R"({"title":"Cat","tags":["cat","pet"],"score":0.5})", "application/json",
       ordered_json::parse(R"({"title":"Cat","tags":["cat","pet"],"score":0.5})"), ""},
      {"error member on success is a value", 200, R"({"error":"nope"})", "application/json",
       ordered_json::parse(R"({"error":"nope"})"), ""},
      {"other 2xx", 201, "[1,2]", "application/json", ordered_json::parse("[1,2]"), ""},
      {"scalar with white space", 200, " 42 \n", "text/plain", ordered_json(42), ""},
      {"no content type", 200, R"("name")", "", ordered_json("name"), ""},
      {"nesting within bounds", 200, shallow, "application/json", ordered_json::parse(shallow), ""},
      {"not JSON", 200, "<html>hi</html>", "text/html", std::nullopt, fallback},
      {"empty body", 200, "", "application/json", std::nullopt, fallback},
      {"trailing garbage", 200, "{} x", "application/json", std::nullopt, fallback},
      {"invalid UTF-8", 200, "\"\xff\"", "application/json", std::nullopt, fallback},
      {"nesting too deep", 200, deep, "application/json", std::nullopt, fallback},
      {"service message", 500, R"({"error":"Too many pictures today"})", "application/json", std::nullopt,
       "Too many pictures today"},
      {"service message with other members", 429, R"({"retry":3,"error":"Slow down"})", "application/json",
       std::nullopt, "Slow down"},
      {"message on a final redirect status", 302, R"({"error":"Moved away"})", "application/json", std::nullopt,
       "Moved away"},
      {"HTML page", 404, "<html>Not here</html>", "text/html", std::nullopt, fallback},
      {"error member not a string", 500, R"({"error":5})", "application/json", std::nullopt, fallback},
      {"error member blank", 500, R"({"error":"  "})", "application/json", std::nullopt, fallback},
      {"no error member", 500, R"({"message":"x"})", "application/json", std::nullopt, fallback},
      {"array", 503, R"(["error"])", "application/json", std::nullopt, fallback},
      {"not JSON on failure", 500, "oops", "text/plain", std::nullopt, fallback},
  };
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The server is shared by the rows, so each one replaces the previous answer for this path
    // before calling.
    s.reply("/api/describe", c.status, c.body, c.type);
    auto got = describe_image("picture", "tag");
    if (c.value) {
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(*got, *c.value);
    } else {
      ASSERT_THAT(got, ErrorIs(c.error));
    }
  }
}

TEST(Describe, MemberOrderIsKept) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.reply("/api/describe", 200, R"({"zeta":1,"alpha":{"b":2,"a":3}})");
  auto got = describe_image("x", "");
  ASSERT_THAT(got, IsOk());
  // Compared as text, since a JSON type that sorts its keys would put alpha before zeta and a
  // before b.
  EXPECT_EQ(got->dump(), R"({"zeta":1,"alpha":{"b":2,"a":3}})");
}

TEST(Describe, OversizedAnswersAreRefused) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  // A JSON string just over the limit of a naming answer.
  std::string big = "\"" + std::string(8 * 1024 * 1024, 'a') + "\"";
  s.reply("/api/describe", 200, big);
  auto got = describe_image("x", "");
  ASSERT_THAT(got, ErrorIs(kNameFailed));

  // An error object too large to be an error message.
  std::string big_error = R"({"error":"Big","pad":")" + std::string(2 * 1024 * 1024, 'p') + "\"}";
  s.reply("/api/describe", 500, big_error);
  got = describe_image("x", "");
  ASSERT_THAT(got, ErrorIs(kNameFailed));

  // Announced larger than the limit, streamed without reading it all.
  s.on("/api/describe", [](const httplib::Request&, httplib::Response& res) {
    // The announced length is 64 MiB, so the client can refuse from the head or stop part way
    // through the body.
    res.set_content_provider(64ull * 1024 * 1024, "application/json",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::string chunk(std::min<size_t>(length, 65536), ' ');
                               (void)offset;
                               // Passing on the result of the write lets the server stop once the
                               // client has gone.
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  got = describe_image("x", "");
  ASSERT_THAT(got, ErrorIs(kNameFailed));
}

TEST(Describe, UnreachableServiceGivesTheConnectionSentence) {
  // Nothing listens on the port of a stand-in that has gone.
  int port;
  {
    // The inner scope destroys the server and frees its port, while the number is kept for the
    // call.
    test::StandInServer gone{test::StandInServer::Tls::Yes, {"*"}};
    port = gone.port();
  }
  setenv("QUIPSTACK_TEST_CONNECT_TO", ("::127.0.0.1:" + std::to_string(port)).c_str(), 1);
  auto got = describe_image("x", "a");
  unsetenv("QUIPSTACK_TEST_CONNECT_TO");
  ASSERT_THAT(got, ErrorIs(kNameUnreachable));
}

TEST(Describe, UntrustedCertificateGivesTheConnectionSentence) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.reply("/api/describe", 200, "{}");
  unsetenv("QUIPSTACK_TEST_CA_FILE");
  auto got = describe_image("x", "a");
  ASSERT_THAT(got, ErrorIs(kNameUnreachable));
}

TEST(Describe, SilentServiceTimesOutWithTheConnectionSentence) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.on("/api/describe", [](const httplib::Request&, httplib::Response& res) {
    // Sleeps before anything is written, so not even the head goes out. The short limits must run
    // out well within these 2.5 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content("{}", "application/json");
  });
  auto got = describe_image("x", "a", test::short_limits());
  ASSERT_THAT(got, ErrorIs(kNameUnreachable));
}

TEST(Describe, AnswerThatStallsAfterItsHeadIsUnreadable) {
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  s.on("/api/describe", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
      // Sends 5 of the 100 promised bytes. The head has arrived by then, which makes this an
      // unreadable answer and not an unreachable service.
      if (offset == 0) return sink.write("{\"a\":", 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      // Ends the response short of its length once the client's limit should have passed.
      return false;
    });
  });
  auto got = describe_image("x", "a", test::short_limits());
  ASSERT_THAT(got, ErrorIs(kNameFailed));
}

}  // namespace
}  // namespace quip::maker
