// The stealer's commands with the real runtime and the real PP-OCRv4 detector, on pictures
// rendered by ImageMagick at test time: where the words are, light and flat, the slant, the
// alpha and the plane of a frame, and which models each command loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>

#include "commands/steal/register.h"
#include "models/model_tables.h"
#include "steal/steal_state.h"
#include "support/commands/command_harness.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

namespace fs = std::filesystem;

uint64_t table_size(const char* name) {
  for (const auto& e : models::steal_model_files())
    if (e.name == name) return e.size;
  ADD_FAILURE() << name << " is not in the stealer's table";
  return 0;
}

// A LaMa stand-in with the real input and output names and shapes (the output is the image plus
// the mask), padded to the table's size with an unknown protobuf field, which parsers skip.
void write_loadable_lama(const fs::path& path) {
  fs::path small = path.string() + ".small";
  auto made = quip::test::make_onnx_model(R"(
    image = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 512, 512])
    mask = helper.make_tensor_value_info("mask", TensorProto.FLOAT, [1, 1, 512, 512])
    out = helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 3, 512, 512])
    save(helper.make_graph([helper.make_node("Add", ["image", "mask"], ["output"])], "lama", [image, mask], [out]))
  )", small);
  ASSERT_THAT(made, IsOk());
  std::string bytes = quip::test::read_file(small);
  fs::remove(small);
  const uint64_t target = table_size(models::kLamaFile);
  const uint64_t pad = target - bytes.size() - 6;  // field 1000 (2 tag bytes) + 4 length bytes
  ASSERT_GE(pad, uint64_t(1) << 21);
  ASSERT_LT(pad, uint64_t(1) << 28);
  bytes += char(0xC2);
  bytes += char(0x3E);
  for (int i = 0; i < 4; ++i) bytes += char(((pad >> (7 * i)) & 0x7F) | (i < 3 ? 0x80 : 0));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  fs::resize_file(path, target);  // the padding's zeros, without writing them
}

// Renders a picture with ImageMagick's convert and answers its RGBA bytes.
std::string render(const fs::path& dir, uint32_t w, uint32_t h, const std::string& drawing) {
  fs::path out = dir / "frame.rgba";
  std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " " + drawing +
                    " -depth 8 RGBA:'" + out.string() + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string bytes = quip::test::read_file(out);
  EXPECT_EQ(bytes.size(), size_t(w) * h * 4);
  return bytes;
}

class RealStealer : public ::testing::Test {
 protected:
  RealStealer() { harness.app().manage(std::make_shared<steal::Steal>()); }
  void SetUp() override {
    models = dir / "models";
    fs::remove_all(models);
    quip::test::link_runtime_into(models);
    fs::create_symlink(quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx", models / models::kTextDetectFile);
    // LaMa of the table's size that no runtime can load; tests that need a loadable one replace it.
    { std::ofstream(models / models::kLamaFile); }
    fs::resize_file(models / models::kLamaFile, table_size(models::kLamaFile));
  }
  CommandResult detect(const std::string& rgba, uint32_t w, uint32_t h) {
    return harness.call_bytes("steal_detect", rgba,
                              Headers{{"x-width", std::to_string(w)}, {"x-height", std::to_string(h)}});
  }
  CommandResult warm() { return harness.call("steal_warm"); }
  steal::Steal& state() { return *harness.app().find_state<steal::Steal>(); }

  test::CommandHarness harness{{register_steal_commands}};
  // The platform's data folder: the models live below it and the rendered frames are written here.
  const fs::path dir = harness.library().dir();
  fs::path models;
};

struct Box {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1, y1 = -1;
};
Box union_of(const json& regions) {
  Box b;
  for (const auto& r : regions) {
    b.x0 = std::min(b.x0, r["x0"].get<float>());
    b.y0 = std::min(b.y0, r["y0"].get<float>());
    b.x1 = std::max(b.x1, r["x1"].get<float>());
    b.y1 = std::max(b.y1, r["y1"].get<float>());
  }
  return b;
}

TEST_F(RealStealer, WordsOnPicturesAreFound) {
  struct Case {
    const char* name;
    std::string drawing;
    bool light, flat;
  } cases[] = {
      {"dark text on white", "xc:white -fill black -pointsize 72 -annotate +40+130 'HELLO WORLD'", false, true},
      {"light text with an outline", "xc:'#3070c0' -fill white -stroke black -strokewidth 3 -pointsize 72 "
                                     "-annotate +40+130 'HELLO WORLD'", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandResult r = detect(render(dir, 600, 200, c.drawing), 600, 200);
    ASSERT_THAT(r, IsOk());
    json regions = r.parsed();
    ASSERT_TRUE(regions.is_array());
    ASSERT_GE(regions.size(), 1u);
    ASSERT_LE(regions.size(), 3u) << regions.dump();
    Box b = union_of(regions);
    // The words span about x 40..560 and y 78..130.
    EXPECT_LT(b.x0, 60);
    EXPECT_GT(b.x1, 480);
    EXPECT_GT(b.y0, 50);
    EXPECT_LT(b.y0, 95);
    EXPECT_GT(b.y1, 120);
    EXPECT_LT(b.y1, 160);
    for (const auto& region : regions) {
      EXPECT_EQ(region["angle"], 0.0) << region.dump();
      EXPECT_GE(region["score"].get<float>(), 0.5f);
      EXPECT_EQ(region["light"], c.light) << region.dump();
      EXPECT_EQ(region["flat"], c.flat) << region.dump();
      EXPECT_GT(region["length"].get<float>(), region["thickness"].get<float>());
    }
  }
}

TEST_F(RealStealer, SlantedWordsReportTheirSlant) {
  CommandResult r = detect(
      render(dir, 700, 500, "xc:white -fill black -pointsize 64 -annotate 20x20+80+150 'HELLO WORLD'"), 700,
      500);
  ASSERT_THAT(r, IsOk());
  json regions = r.parsed();
  ASSERT_GE(regions.size(), 1u);
  for (const auto& region : regions) {
    EXPECT_GT(region["angle"].get<float>(), 10.0f) << region.dump();
    EXPECT_LT(region["angle"].get<float>(), 30.0f) << region.dump();
  }
}

TEST_F(RealStealer, NoWordsGiveAnEmptyList) {
  CommandResult r = detect(render(dir, 300, 200, "xc:'#80a060'"), 300, 200);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r.json_body(), "[]");
}

TEST_F(RealStealer, AlphaAndPlaneDoNotChangeTheAnswer) {
  std::string opaque = render(dir, 400, 150, "xc:white -fill black -pointsize 60 -annotate +20+100 'QUIP'");
  std::string clear = opaque;
  for (size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
  std::string with_plane = opaque + std::string(400 * 150, '\xff');
  CommandResult a = detect(opaque, 400, 150);
  CommandResult b = detect(clear, 400, 150);
  CommandResult c = detect(with_plane, 400, 150);
  ASSERT_THAT(a, IsOk());
  ASSERT_THAT(b, IsOk());
  ASSERT_THAT(c, IsOk());
  EXPECT_NE(a.json_body(), "[]");
  EXPECT_EQ(a.json_body(), b.json_body());
  EXPECT_EQ(a.json_body(), c.json_body());
}

TEST_F(RealStealer, EachCommandLoadsOnlyWhatItNeeds) {
  std::string frame = render(dir, 200, 100, "xc:white -fill black -pointsize 40 -annotate +10+60 'HI'");
  // Detection alone loads the detector, never LaMa.
  ASSERT_THAT(detect(frame, 200, 100), IsOk());
  ASSERT_TRUE(state().loaded.has_value());
  EXPECT_NE(state().loaded->detector, nullptr);
  EXPECT_EQ(state().loaded->lama, nullptr);
  EXPECT_FALSE(state().loaded->cache_sequence.has_value());
  EXPECT_TRUE(state().loaded->cache_entries.empty());
  auto* detector = state().loaded->detector.get();

  // A LaMa file that cannot be loaded fails the warm-up; detection keeps working.
  CommandResult bad = warm();
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("Couldn't load lama-fp32.onnx: ")) << bad.error();
  EXPECT_EQ(state().loaded->lama, nullptr);
  ASSERT_THAT(detect(frame, 200, 100), IsOk());
  EXPECT_EQ(state().loaded->detector.get(), detector);

  // A loadable one: the warm-up loads it once and answers null; the detector stays the same.
  fs::remove(models / models::kLamaFile);
  write_loadable_lama(models / models::kLamaFile);
  CommandResult good = warm();
  ASSERT_THAT(good, IsOk());
  EXPECT_TRUE(good.parsed().is_null());
  auto* lama = state().loaded->lama.get();
  ASSERT_NE(lama, nullptr);
  CommandResult again = warm();
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(state().loaded->lama.get(), lama);
  EXPECT_EQ(state().loaded->detector.get(), detector);
}

TEST_F(RealStealer, DetectionWaitsForTheStealersLock) {
  std::string frame = render(dir, 200, 100, "xc:white -fill black -pointsize 40 -annotate +10+60 'HI'");
  std::unique_lock held(state().mu);  // as a warm-up loading LaMa would
  auto pending = std::async(std::launch::async, [&] { return detect(frame, 200, 100); });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(state().loaded.has_value());
  held.unlock();
  CommandResult r = pending.get();
  ASSERT_THAT(r, IsOk());
  EXPECT_NE(r.json_body(), "[]");
}

TEST_F(RealStealer, ARefusedCallNeverWaitsForTheLock) {
  fs::remove(models / models::kLamaFile);
  std::lock_guard held(state().mu);
  // Both answer while the lock is held: the readiness test comes before the lock.
  CommandResult d = detect(std::string(4 * 4 * 4, '\0'), 4, 4);
  CommandResult w = warm();
  EXPECT_EQ(d.error(), "The template stealer isn't downloaded yet.");
  EXPECT_EQ(w.error(), "The template stealer isn't downloaded yet.");
}

TEST_F(RealStealer, AFileOfTheWrongSizeIsNotDownloaded) {
  struct Case {
    const char* name;
    const char* file;
    bool remove;
  } cases[] = {
      {"detector one byte short", models::kTextDetectFile, false},
      {"LaMa missing", models::kLamaFile, true},
  };
  std::string frame(8 * 8 * 4, '\x80');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // fresh files
    fs::path p = models / c.file;
    if (c.remove) {
      fs::remove(p);
    } else {
      std::string bytes = quip::test::read_file(p);
      fs::remove(p);
      bytes.pop_back();
      quip::test::write_file(p, bytes);
    }
    CommandResult r = detect(frame, 8, 8);
    ASSERT_THAT(r, ErrorIs("The template stealer isn't downloaded yet."));
    CommandResult w = warm();
    ASSERT_THAT(w, ErrorIs("The template stealer isn't downloaded yet."));
    EXPECT_FALSE(state().loaded.has_value());
    fs::remove_all(models);
  }
}

}  // namespace
}  // namespace quip::app
