// steal_clean through the dispatcher: how the request is read (frame, plane, regions,
// sequence), the failures it answers, and cleans with the real runtime and a LaMa stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/steal/register.h"
#include "dispatch/request.h"
#include "steal/clean_template.h"
#include "steal/inpaint.h"
#include "fake_lama.h"
#include "stealer_models.h"
#include "support/commands/command_harness.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

namespace fs = std::filesystem;
using steal::test::kStandInGrey;

// RGBA pixels of a w x h frame: a colour ramp with varying alpha, so that flat fill never
// applies and alpha is seen to stay.
std::string ramp_frame(uint32_t w, uint32_t h) {
  // The cast widens the product before it could wrap in 32 bits. With four bytes per pixel a 4 x 3
  // frame takes 48 bytes.
  std::string px(size_t(w) * h * 4, '\0');
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * w + x) * 4;
      // The colour channels wrap at 256 and step by different amounts, so neighbouring pixels
      // differ. Pixel (1, 0) is 37, 5, 0 with alpha 128.
      px[i] = char((x * 37 + y * 11) & 0xFF);
      px[i + 1] = char((x * 5 + y * 91) & 0xFF);
      px[i + 2] = char((x * y * 13) & 0xFF);
      // Alpha runs through 0, 128, 255 along each row. Fully transparent pixels still carry a
      // colour, so the tests can check colour and alpha separately.
      px[i + 3] = char((x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 128 : 255);
    }
  }
  return px;
}

// Base fixture with steal_clean registered and no model files put in place. Derived fixtures fill
// the models folder in SetUp; a test on this one gets through the reading of its request and then
// stops at the missing models.
class StealClean : public ::testing::Test {
 protected:
  fs::path models() { return harness.library().dir() / "models"; }

  CommandResult clean(std::string body, Headers headers) {
    return harness.call_bytes("steal_clean", std::move(body), std::move(headers));
  }
  // Appends the extra headers to the two sizes, so a test names just the regions or sequence it is
  // about. The body is copied, which keeps the caller's string intact for comparing with the
  // answer.
  CommandResult clean(const std::string& body, uint32_t w, uint32_t h, std::vector<std::pair<std::string, std::string>> more = {}) {
    Headers headers{{"x-width", std::to_string(w)}, {"x-height", std::to_string(h)}};
    for (auto& [k, v] : more) headers.add(k, v);
    return clean(body, std::move(headers));
  }

  test::CommandHarness harness{{register_steal_clean_command}};
};

// A JSON body with the frame's size headers.
CommandCall json_call() {
  // Both sizes are valid here, so the refusal can only be about the kind of body.
  CommandCall call = CommandCall::with_args("steal_clean", json::object());
  call.headers.add("x-width", "4");
  call.headers.add("x-height", "3");
  return call;
}

// Each request has one defect. A width of -4 gets the same text as an absent one, and the short
// body holds 47 of the 48 bytes that 4 x 3 pixels need.
TEST_F(StealClean, MalformedRequestsAnswerTheirText) {
  const std::string px = ramp_frame(4, 3);
  struct Case {
    const char* name;
    CommandCall call;
    std::string text;
  } cases[] = {
      {"no width", CommandCall::with_bytes("steal_clean", px, {{"x-height", "3"}}), "missing width"},
      {"bad width", CommandCall::with_bytes("steal_clean", px, {{"x-width", "-4"}, {"x-height", "3"}}), "missing width"},
      {"no height", CommandCall::with_bytes("steal_clean", px, {{"x-width", "4"}}), "missing height"},
      {"short body", CommandCall::with_bytes("steal_clean", px.substr(1), {{"x-width", "4"}, {"x-height", "3"}}),
       "frame is smaller than its size says"},
      {"JSON body", json_call(), "Expected raw bytes"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moving the call out uses it up, which is why the loop takes its cases by non-const reference
    // and sends each one once.
    auto r = harness.dispatcher().call(std::move(c.call));
    ASSERT_THAT(r, ErrorIs(c.text));
  }
}

// The header is read before the models are looked for, so with an empty models folder a header
// that parses is recognised by the "isn't downloaded" answer. In "missing y1" the decoded text is
// [{"x0":10,"y0":10,"x1":90}]; its closing brace is column 26, where the missing field is noticed.
TEST_F(StealClean, RegionsHeaderIsReadAsAnArrayOfRegions) {
  const std::string px = ramp_frame(100, 40);
  struct Case {
    const char* name;
    const char* header;  // percent-encoded as the front end sends it
    const char* error_part;  // nullptr: read fine (the call then stops at the missing models)
  } cases[] = {
      {"one object", "%5B%7B%22x0%22%3A10%2C%22y0%22%3A10%2C%22x1%22%3A90%2C%22y1%22%3A30%7D%5D", nullptr},
      {"array form", "%5B%5B10%2C10%2C90%2C30%2Ctrue%5D%5D", nullptr},
      {"empty array", "%5B%5D", nullptr},
      {"missing y1", "%5B%7B%22x0%22%3A10%2C%22y0%22%3A10%2C%22x1%22%3A90%7D%5D", "missing field `y1` at line 1 column 26"},
      {"drawn null", "%5B%7B%22x0%22%3A1%2C%22y0%22%3A1%2C%22x1%22%3A9%2C%22y1%22%3A3%2C%22drawn%22%3Anull%7D%5D",
       "invalid type"},
      {"not an array", "%7B%7D", "invalid type"},
      {"not JSON", "%5B", "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = clean(px, 100, 40, {{"x-regions", c.header}});
    ASSERT_FALSE(r.ok());
    if (c.error_part) {
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    } else {
      EXPECT_EQ(r.error(), "The template stealer isn't downloaded yet.");
    }
  }
}

TEST_F(StealClean, NothingDownloadedOrNoDataFolderIsAnswered) {
  const std::string px = ramp_frame(8, 8);
  auto r = clean(px, 8, 8);
  ASSERT_THAT(r, ErrorIs("The template stealer isn't downloaded yet."));

  // From here the same request is answered with the folder's own error, which must not be hidden
  // behind the "isn't downloaded" text.
  harness.platform().set_data_dir_error("The data folder is unavailable.");
  r = clean(px, 8, 8);
  ASSERT_THAT(r, ErrorIs("The data folder is unavailable."));
}

// Runs the two steps a raw header passes through: percent-decoding, then parsing as an unsigned
// 64-bit number. The largest value, 2^64 - 1, is accepted and 2^64 gives none instead of wrapping
// to 0. One leading plus is allowed; signs beyond that, spaces, fractions and trailing letters are
// not.
TEST(StealCleanSequence, HeaderTextBecomesAnAnimationNumberOrNone) {
  struct Case {
    const char* raw;
    std::optional<uint64_t> number;
  } cases[] = {
      {"42", 42},
      {"%2B42", 42},   // a percent-encoded plus sign
      {"+42", std::nullopt},  // a raw plus decodes to a space
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"4.2", std::nullopt},
      {"%2B", std::nullopt},
      {"%2B%2B1", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"%20%2012", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto text = decode_header_value(c.raw);
    EXPECT_EQ(text ? steal::parse_sequence_number(*text) : std::nullopt, c.number);
  }
}

// The stealer already loaded (as after a warm-up) with a counting LaMa stand-in: only the runtime
// is real, the model files merely have their table sizes.
class StealCleanPreloaded : public StealClean {
 protected:
  // Puts the expected files in the models folder, then hands the app a state that is already
  // loaded. The LaMa file cannot be read as a model, so a clean that succeeds must have used the
  // session placed here.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(quip::test::link_runtime_into(models()));
    fs::create_symlink(quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx", models() / "text-detect-ppocrv4.onnx");
    steal::test::write_unreadable_lama(models());
    state = std::make_shared<steal::Steal>();
    steal::StealModels loaded;
    loaded.detector = std::make_unique<steal::test::FakeLama>(std::array<uint8_t, 3>{0, 0, 0});
    auto session = std::make_unique<steal::test::FakeLama>(std::array<uint8_t, 3>{255, 0, 0});
    // Taken before the session is moved into the state. The move passes on ownership and leaves
    // the object where it is, so the pointer stays good for reading the run count.
    lama = session.get();
    loaded.lama = std::move(session);
    state->loaded.emplace(std::move(loaded));
    harness.app().manage(state);
  }

  // Sends 4800 bytes of pixels followed by the 1200-byte plane. A null sequence leaves the header
  // out, which is how a still is sent.
  CommandResult clean_plane(const char* sequence) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (sequence) headers.emplace_back("x-sequence", sequence);
    return clean(px + plane, 40, 30, headers);
  }

  std::shared_ptr<steal::Steal> state;
  steal::test::FakeLama* lama = nullptr;
  const std::string px = ramp_frame(40, 30);
  // Paints columns 5..24 of rows 10..14, one connected block of 100 pixels, so an uncached clean
  // costs a single model run.
  const std::string plane = [] {
    std::string p(40 * 30, '\0');
    for (int y = 10; y < 15; ++y) std::fill_n(p.begin() + y * 40 + 5, 20, '\x01');
    return p;
  }();
};

// The steps depend on their order, since runs_after is a running total over one shared state. A
// repeated number adds no run; a header that gives no number adds one and also empties the cache,
// so the 42 that follows must run again.
TEST_F(StealCleanPreloaded, TheSequenceHeaderDecidesWhetherTheCacheServes) {
  struct Step {
    const char* header;  // as sent, percent-encoded
    int runs_after;
  } steps[] = {
      {"%2B42", 1},   // +42: the cache starts for 42
      {"42", 1},      // the same animation: from the cache
      {"+42", 2},     // a raw plus decodes to a space: no number, the cache empties
      {"42", 3},      // so 42 starts afresh
      {"42", 3},
      {"-1", 4},
      {"42", 5},
      {"4.2", 6},
      {nullptr, 7},   // a still
      {"18446744073709551615", 8},
      {"18446744073709551615", 8},
      {"18446744073709551616", 9},
  };
  std::string first;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.header ? s.header : "(none)");
    auto r = clean_plane(s.header);
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(lama->runs, s.runs_after);
    if (first.empty()) first = r.data();
    EXPECT_EQ(r.data(), first) << "a cached window gives the same picture";
  }
  EXPECT_EQ(uint8_t(first[(12 * 40 + 10) * 4]), uint8_t(float(255) / 255.0f * 255.0f));
  EXPECT_EQ(first[(12 * 40 + 10) * 4 + 3], px[(12 * 40 + 10) * 4 + 3]);
}

TEST_F(StealCleanPreloaded, ACleanWaitsForTheStealersLock) {
  // Must be released before pending.get(), or both threads would wait for ever. The checks in
  // between are EXPECTs for the same reason: an early return would destroy the future first, and
  // its destructor waits for the clean while this lock is still held.
  std::unique_lock held(state->mu);
  auto pending = std::async(std::launch::async, [this] { return clean_plane(nullptr); });
  // While another holder (a detection, a warm-up) has the lock the clean cannot finish.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(lama->runs, 0);
  held.unlock();
  auto r = pending.get();
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(lama->runs, 1);
}

TEST_F(StealCleanPreloaded, AFailedRunAnswersItsTextAndLeavesTheLockFree) {
  auto failing = std::make_unique<steal::test::FakeLama>(std::array<uint8_t, 3>{0, 0, 0}, steal::test::FakeLama::Answer::Fail);
  {
    // The inner block frees the lock before the calls below, which need it themselves. After the
    // swap the fixture's lama pointer no longer names the session in use, so this test does not
    // read it.
    std::lock_guard lock(state->mu);
    state->loaded->lama = std::move(failing);
  }
  for (int i = 0; i < 2; ++i) {
    auto r = clean_plane("7");
    ASSERT_THAT(r, ErrorIs("the model broke"));
  }
  // Tried from the test's own thread once both calls have returned, so a lock left behind by the
  // error path would show here.
  std::unique_lock free_again(state->mu, std::try_to_lock);
  EXPECT_TRUE(free_again.owns_lock());
}

// With the real runtime, the real detector and the LaMa stand-in.
class StealCleanWithModels : public StealClean {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(steal::test::make_stealer_models(models())); }
};

// One case for everything that needs the downloaded models, since loading the LaMa file of the
// table's size is the slow part.
TEST_F(StealCleanWithModels, CleansFramesWithTheDownloadedModels) {
  {
    SCOPED_TRACE("no regions and no plane give the pixels back");
    // Nothing is marked for removal, so the answer must be byte for byte the request's pixels,
    // alpha included.
    const std::string px = ramp_frame(64, 48);
    auto r = clean(px, 64, 48);
    ASSERT_THAT(r, IsOk());
    ASSERT_EQ(r.kind(), CommandResult::Kind::Bytes);
    EXPECT_EQ(r.data(), px);
  }
  {
    SCOPED_TRACE("a painted plane is removed and alpha stays");
    const uint32_t w = 64, h = 48;
    const std::string px = ramp_frame(w, h);
    std::string plane(size_t(w) * h, '\0');
    for (uint32_t y = 10; y < 20; ++y) {
      for (uint32_t x = 20; x < 40; ++x) plane[y * w + x] = 1;
    }
    // Bytes beyond the plane are ignored.
    auto r = clean(px + plane + "extra", w, h);
    ASSERT_THAT(r, IsOk());
    const std::string& out = r.data();
    ASSERT_EQ(out.size(), px.size());
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i * 4 + 3], px[i * 4 + 3]);
      if (plane[i]) {
        ASSERT_EQ(uint8_t(out[i * 4]), kStandInGrey);
        ASSERT_EQ(uint8_t(out[i * 4 + 1]), kStandInGrey);
        ASSERT_EQ(uint8_t(out[i * 4 + 2]), kStandInGrey);
      } else {
        ASSERT_EQ(out.compare(i * 4, 3, px, i * 4, 3), 0);
      }
    }

    // One byte short of a plane: there is none, and nothing changes.
    auto none = clean(px + plane.substr(1), w, h);
    ASSERT_THAT(none, IsOk());
    EXPECT_EQ(none.data(), px);
  }
  {
    SCOPED_TRACE("regions are cleaned on every frame of a sequence");
    const uint32_t w = 160, h = 90;
    const std::string px = ramp_frame(w, h);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"x-regions", "%5B%7B%22x0%22%3A40%2C%22y0%22%3A30%2C%22x1%22%3A120%2C%22y1%22%3A45%2C%22drawn%22%3Atrue%7D%5D"},
        {"x-sequence", "%2B9"}};
    auto first = clean(px, w, h, headers);
    ASSERT_THAT(first, IsOk());
    // Drawn, height 15: the box 38..121 x 28..46 grown by 3.
    for (uint32_t y = 25; y <= 49; ++y) {
      // The region is 40..120 x 30..45. Its margin of 2 gives 38..122 x 28..47 with open ends, and
      // growing by 3 gives 35..125 x 25..50, hence the inclusive limits 124 and 49.
      for (uint32_t x = 35; x <= 124; ++x) ASSERT_EQ(uint8_t(first.data()[(y * w + x) * 4]), kStandInGrey) << x << "," << y;
    }
    EXPECT_EQ(first.data().compare(0, 4, px, 0, 4), 0);
    auto second = clean(px, w, h, headers);
    ASSERT_THAT(second, IsOk());
    EXPECT_EQ(second.data(), first.data());
  }
  {
    SCOPED_TRACE("concurrent cleans both succeed");
    const std::string px = ramp_frame(80, 60);
    std::string plane(80 * 60, '\0');
    std::fill(plane.begin() + 80 * 20, plane.begin() + 80 * 30, '\x01');
    // Each clean gets its own thread. Both lambdas borrow px and plane, so both futures are
    // collected before the block ends.
    auto one = std::async(std::launch::async, [&] { return clean(px + plane, 80, 60); });
    auto two = std::async(std::launch::async, [&] { return clean(px + plane, 80, 60); });
    auto a = one.get(), b = two.get();
    ASSERT_THAT(a, IsOk());
    ASSERT_THAT(b, IsOk());
    EXPECT_EQ(a.data(), b.data());
    // Equal answers alone would also come from two cleans that did nothing.
    EXPECT_NE(a.data(), px);
  }
}

TEST_F(StealCleanWithModels, AnUnreadableLamaFailsEveryCallWithItsLoadText) {
  // Overwrites the usable file from SetUp. The request marks nothing to remove and still fails, so
  // the models are loaded whether or not there is work for them.
  steal::test::write_unreadable_lama(models());
  const std::string px = ramp_frame(16, 16);
  for (int i = 0; i < 2; ++i) {  // the second call proves that no lock was left held
    auto r = clean(px, 16, 16);
    ASSERT_FALSE(r.ok());
    // Compares the beginning only, since the rest of the message comes from the runtime.
    EXPECT_EQ(r.error().rfind("Couldn't load lama-fp32.onnx: ", 0), 0u) << r.error();
  }
}

TEST_F(StealCleanWithModels, AMissingModelFileMeansNotDownloaded) {
  // The other files stay in place: one absent file is enough for the same answer as an empty
  // folder.
  fs::remove(models() / "lama-fp32.onnx");
  auto r = clean(ramp_frame(8, 8), 8, 8);
  ASSERT_THAT(r, ErrorIs("The template stealer isn't downloaded yet."));
}

// The stand-in straight through the runtime (unpadded, so quick to load) in both output ranges.
TEST(StealCleanOutput, BothOutputRangesOfTheModelGiveTheSamePicture) {
  quip::test::TempDir dir;
  quip::test::link_runtime_into(dir.path());
  // The runtime has to be set up from this folder before a session can be loaded.
  ASSERT_THAT(onnx::ensure_onnx_runtime(dir.path()), IsOk());
  const std::string rgba = ramp_frame(64, 64);
  for (auto range : {steal::test::LamaRange::Unit, steal::test::LamaRange::Bytes}) {
    SCOPED_TRACE(range == steal::test::LamaRange::Unit ? "0..1" : "0..255");
    const fs::path file = dir.path() / (range == steal::test::LamaRange::Unit ? "unit.onnx" : "bytes.onnx");
    ASSERT_NO_FATAL_FAILURE(steal::test::make_lama_stand_in(file, range));
    auto lama = onnx::load_model_session(file);
    ASSERT_THAT(lama, IsOk());
    steal::StealModels models;
    models.lama = std::move(*lama);
    // Dropping alpha leaves three bytes per pixel, hence the factor 3 in the index below.
    image::RgbImage pic = image::rgb_from_rgba(64, 64, rgba);
    const image::RgbImage before = pic;
    // Height 10 gives the minimum margin of 2, so 8..52 x 8..22, and growing by 3 gives 5..55 x
    // 5..25 with open ends.
    const std::vector<Region> regions = {{10, 10, 50, 20, true}};  // masked: 5..54 x 5..24
    ASSERT_THAT(steal::inpaint_regions(models, pic, regions, std::nullopt, std::nullopt), IsOk());
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        const size_t i = (size_t(y) * 64 + x) * 3;
        if (x >= 5 && x <= 54 && y >= 5 && y <= 24) {
          ASSERT_EQ(pic.pixels[i], kStandInGrey) << x << "," << y;
        } else {
          ASSERT_EQ(pic.pixels[i], before.pixels[i]) << x << "," << y;
        }
      }
    }
  }
}

TEST(StealCleanOutput, FramesOfFourBillionPixelsAreRefusedBeforeAnyPicture) {
  steal::Steal state;
  // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so an empty view could then pass for a
  // complete frame. The models path does not exist either, yet the answer is about the size, so
  // that check comes first.
  steal::CleanFrame frame{std::string_view(), 65536, 65536, std::nullopt};
  auto out = steal::clean_template_blocking(state, frame, {}, std::nullopt, "/nonexistent");
  ASSERT_THAT(out, ErrorIs("The picture is too large to clean."));
}

}  // namespace
}  // namespace quip::app
