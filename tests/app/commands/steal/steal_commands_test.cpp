// The stealer's warm-up and detection commands through the dispatcher, without model files:
// the frame checks, the not-downloaded answer, and the JSON form of the regions.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "commands/steal/region_json.h"
#include "commands/steal/register.h"
#include "steal/steal_state.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;

namespace quip::app {
namespace {

// Runs the steal commands through a harness dispatcher with an empty steal::Steal managed, and
// checks the region JSON writer by itself. The fixture hands the state to the app before a test
// can call a command, and detect sends a raw body with headers to steal_detect. The command tests
// fix the order of refusals: headers and body size first, then the missing model, with nothing
// left loaded. The RegionJson tests need no harness: they write text, parse it back and compare.
class StealCommands : public ::testing::Test {
 protected:
  StealCommands() { app.manage(std::make_shared<steal::Steal>()); }
  CommandResult detect(std::string body, Headers headers) {
    return h.call_bytes("steal_detect", std::move(body), std::move(headers));
  }
  // h comes first because app and dispatcher are references taken from it as the members are
  // built.
  test::CommandHarness h{{register_steal_commands}};
  AppHandle& app = h.app();
  Dispatcher& dispatcher = h.dispatcher();
};

TEST_F(StealCommands, BothCommandsAreBound) {
  auto state = app.find_state<steal::Steal>();
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->loaded.has_value());
  EXPECT_TRUE(dispatcher.is_bound("steal_warm"));
  EXPECT_TRUE(dispatcher.is_bound("steal_detect"));
}

TEST_F(StealCommands, FrameErrorsComeFirst) {
  // A 2 by 2 frame at four bytes a pixel needs 16 bytes, so the 15-byte body is one short. No
  // model is present here, so these texts also show that the frame is checked before the model.
  struct Case {
    const char* name;
    std::string body;
    Headers headers;
    std::string error;
  } cases[] = {
      {"no width", std::string(16, '\0'), Headers{{"x-height", "2"}}, "missing width"},
      {"bad width", std::string(16, '\0'), Headers{{"x-width", "2px"}, {"x-height", "2"}}, "missing width"},
      {"no height", std::string(16, '\0'), Headers{{"x-width", "2"}}, "missing height"},
      {"short body", std::string(15, '\0'), Headers{{"x-width", "2"}, {"x-height", "2"}},
       "frame is smaller than its size says"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandResult r = detect(c.body, c.headers);
    ASSERT_THAT(r, ErrorIs(c.error));
  }
  // The headers are good this time, which leaves the JSON body as the only reason to refuse.
  CommandCall as_json = CommandCall::with_args("steal_detect", json::object());
  as_json.headers = Headers{{"x-width", "2"}, {"x-height", "2"}};
  CommandResult json_body = dispatcher.call(as_json);
  ASSERT_THAT(json_body, ErrorIs("Expected raw bytes"));
}

TEST_F(StealCommands, NothingDownloadedLoadsNothing) {
  CommandResult d = detect(std::string(2 * 2 * 4, '\x7f'), Headers{{"x-width", "2"}, {"x-height", "2"}});
  ASSERT_THAT(d, ErrorIs("The template stealer isn't downloaded yet."));
  CommandResult w = dispatcher.call(CommandCall::with_args("steal_warm", json::object()));
  ASSERT_THAT(w, ErrorIs("The template stealer isn't downloaded yet."));
  EXPECT_FALSE(app.find_state<steal::Steal>()->loaded.has_value());
}

float read_float(const json& v) {
  // nlohmann reads the text as a double; the shortest float text names the same float.
  return float(v.get<double>());
}

TEST(RegionJson, KeysInOrderAndShortestFloats) {
  // 0.1f widened to a double would print as 0.10000000149011612, so the expected 0.1 shows that
  // the writer works from the float. The value 3.4028235e38f is the largest finite float.
  text_detect::DetectedRegion a{0.1f, 2.0f, 100.5f, 1e-7f, -12.25f, 3.4028235e38f, 1.0f / 3.0f, 0.5f, true, false};
  text_detect::DetectedRegion b{};
  // JSON has no NaN or infinity, so both are written as null.
  b.x0 = NAN;
  b.length = INFINITY;
  b.flat = true;
  std::string text = regions_json({a, b});
  EXPECT_TRUE(text.starts_with(R"([{"x0":0.1,"y0":2,"x1":100.5,"y1":1e-07,"angle":-12.25,)")) << text;
  json parsed = json::parse(text);
  ASSERT_EQ(parsed.size(), 2u);
  std::vector<std::string> keys;
  for (auto& [k, v] : parsed[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"x0", "y0", "x1", "y1", "angle", "length", "thickness",
                                            "score", "light", "flat"}));
  const float values[] = {a.x0, a.y0, a.x1, a.y1, a.angle, a.length, a.thickness, a.score};
  // The first eight keys are the numeric ones, in the same order as values, so one index serves
  // both.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(read_float(parsed[0][keys[i]]), values[i]) << keys[i];
  EXPECT_EQ(parsed[0]["light"], true);
  EXPECT_EQ(parsed[0]["flat"], false);
  EXPECT_TRUE(parsed[1]["x0"].is_null());
  EXPECT_TRUE(parsed[1]["length"].is_null());
  EXPECT_EQ(parsed[1]["flat"], true);
  EXPECT_EQ(regions_json({}), "[]");
}

TEST(RegionJson, EveryFloatReadsBackTheSame) {
  // A spread of floats: the written text parsed as a float is the same bits.
  uint32_t bits = 0x3f800001u;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps, so each run walks the same sequence and a failure repeats.
    bits = bits * 1664525u + 1013904223u;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    std::string out;
    append_float_json(out, v);
    float back = 0;
    auto [p, ec] = std::from_chars(out.data(), out.data() + out.size(), back);
    ASSERT_EQ(ec, std::errc()) << out;
    // Comparing bytes tells -0 from 0, which == would not.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << out;
  }
}

}  // namespace
}  // namespace quip::app
