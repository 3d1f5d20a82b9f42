// The index with the real runtime: the real PP-OCR detector and recogniser read a rendered
// line back, a tiny stand-in picture encoder gives the embedding, and a round stores both.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"
#include "store/media_path.h"
#include "onnx/runtime.h"
#include "seeing/index_round.h"
#include "models/model_tables.h"
#include "seeing/picture_words.h"
#include "seeing/seeing_thread.h"
#include "text_detect/detect.h"
#include "support/library_fixture.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::seeing {
namespace {

namespace fs = std::filesystem;

// A picture encoder with the real input and a 4-float output: the mean of each colour plane
// times a fixed 3 x 4 matrix.
constexpr const char* kVisionStandIn = R"(
  x = helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 224, 224])
  y = helper.make_tensor_value_info("image_embeds", TensorProto.FLOAT, [1, 4])
  w = numpy_helper.from_array(np.array([[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 1]], dtype=np.float32), "w")
  nodes = [helper.make_node("ReduceMean", ["pixel_values"], ["m"], axes=[2, 3], keepdims=0),
           helper.make_node("MatMul", ["m", "w"], ["image_embeds"])]
  save(helper.make_graph(nodes, "vision", [x], [y], initializer=[w]))
)";

// Removes whatever is at the target first, because creating a symlink fails when the name is
// taken. The error of the removal is overwritten on the next call, so only the link itself can
// fail the test.
void link_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove(to, ec);
  fs::create_symlink(from, to, ec);
  ASSERT_FALSE(ec) << ec.message();
}

// A models folder with the runtime, the real OCR models under the index's names and the
// stand-in encoder.
void make_models_dir(const fs::path& dir) {
  // A fatal assertion inside a helper returns from that helper alone. This wrapper makes the
  // failure stop the caller as well, so no later step runs on a half-filled folder.
  ASSERT_NO_FATAL_FAILURE(quip::test::link_runtime_into(dir));
  const fs::path ocr = quip::test::ocr_models_dir();
  ASSERT_NO_FATAL_FAILURE(link_file(ocr / "ch_PP-OCRv4_det_infer.onnx", dir / kDetectorModelFile));
  ASSERT_NO_FATAL_FAILURE(link_file(ocr / "ch_PP-OCRv4_rec_infer.onnx", dir / kReaderModelFile));
  ASSERT_NO_FATAL_FAILURE(link_file(ocr / "ppocr_keys_v1.txt", dir / kCharacterListFile));
  // With plane means a, b and c, the matrix gives the four floats a, b, c and a+b+c, so the raw
  // output is normally not of unit length.
  auto made = quip::test::make_onnx_model(kVisionStandIn, dir / kVisionModelFile);
  ASSERT_THAT(made, IsOk());
}

// Renders black text on white with ImageMagick.
std::string render_text(const fs::path& dir, const std::string& text, int width, int height) {
  const fs::path out = dir / "text.png";
  // The text goes into the shell command between single quotes, so it must not contain a single
  // quote itself. Each call overwrites the same text.png in the folder.
  const std::string cmd = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                          " xc:white -font DejaVu-Sans -pointsize 48 -fill black -gravity center"
                          " -annotate +0+0 '" + text + "' " + out.string() + " 2>&1";
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. If the command fails, the function still returns what it can read, which is an empty
  // string when there is no file.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RealModels : public testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be filled before the runtime is asked for, since the runtime is looked up
    // in that same folder. A fatal failure here keeps the test body from running.
    ASSERT_NO_FATAL_FAILURE(make_models_dir(models.path()));
    ASSERT_THAT(onnx::ensure_onnx_runtime(models.path()), IsOk());
  }
  // Each test gets a new fixture object and with it new folders, so a test may overwrite or delete
  // a model file without affecting the next one.
  quip::test::TempDir models;
  quip::test::TempDir scratch;
};

TEST_F(RealModels, ARenderedLineReadsBack) {
  auto loaded = load_picture_models(models.path());
  ASSERT_THAT(loaded, IsOk());
  const std::string png = render_text(scratch.path(), "HELLO WORLD", 520, 120);
  fs::path file = scratch.path() / "pic.png";
  quip::test::write_file(file, png);
  auto frame = decode_frame_file(file);
  ASSERT_TRUE(frame);
  // The first star opens the result and the second follows the pointer it holds. The reference is
  // valid only while the loaded result lives.
  PictureModels& m = **loaded;
  EXPECT_EQ(read_picture_words(*frame, *m.detector, *m.reader, m.characters), "HELLO WORLD");
}

TEST_F(RealModels, TwoPrintedLinesReadTopToBottom) {
  auto loaded = load_picture_models(models.path());
  ASSERT_THAT(loaded, IsOk());
  const fs::path out = scratch.path() / "two.png";
  // There is no gravity setting here, so the offsets count from the top-left corner. The two lines
  // sit at y 90 and 200, which is 110 pixels apart and well over the height of 48-point text.
  const std::string cmd = "convert -size 600x260 xc:white -font DejaVu-Sans -pointsize 48 -fill black"
                          " -annotate +40+90 'TOP LINE' -annotate +40+200 'BOTTOM 42' " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto frame = decode_frame_file(out);
  ASSERT_TRUE(frame);
  PictureModels& m = **loaded;
  // The two printed lines come back joined by one space, with no mark of where the line ended.
  EXPECT_EQ(read_picture_words(*frame, *m.detector, *m.reader, m.characters), "TOP LINE BOTTOM 42");
}

// A caption drawn word by word with wide gaps, so the detector gives one region per word, as it
// often does at meme sizes; `extra` goes after the drawing (a rotation, say).
std::string render_words(const fs::path& dir, const std::vector<std::vector<std::string>>& lines, int size,
                         const std::string& extra = "") {
  const fs::path out = dir / "caption.png";
  // The height grows by 90 pixels per line, the same step that y takes below: two lines give a
  // height of 250 with text at y 80 and 170.
  std::string cmd = "convert -size 900x" + std::to_string(70 + 90 * static_cast<int>(lines.size())) +
                    " xc:white -font DejaVu-Sans-Bold -pointsize " + std::to_string(size) + " -fill black";
  int y = 80;
  for (const auto& line : lines) {
    int x = 40;
    for (const auto& word : line) {
      cmd += " -annotate +" + std::to_string(x) + "+" + std::to_string(y) + " '" + word + "'";
      // Estimates a word's width as seven tenths of the point size per character and adds a gap of
      // 70. At size 56, "SHUT" takes 4 * 56 * 7 / 10 = 156, so the next word starts at 40 + 156 +
      // 70 = 266.
      x += static_cast<int>(word.size()) * size * 7 / 10 + 70;
    }
    y += 90;
  }
  cmd += " " + extra + " " + out.string() + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RealModels, CaptionsOfOneRegionPerWordReadInOrder) {
  auto loaded = load_picture_models(models.path());
  ASSERT_THAT(loaded, IsOk());
  PictureModels& m = **loaded;
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    std::string extra;
    std::string words;
  };
  // The tilted case turns the finished drawing, and the white background fills the corners that
  // the turn exposes. One degree lowers a word by about 6.5 pixels over the 374 pixels between the
  // first and third word starts, so the words of a line no longer share a height.
  const std::vector<Case> cases = {
      {"two lines", {{"SHUT", "UP", "AND"}, {"TAKE", "MY", "MONEY"}}, "", "SHUT UP AND TAKE MY MONEY"},
      {"one line", {{"HELLO", "THERE", "WORLD"}}, "", "HELLO THERE WORLD"},
      {"tilted by a degree", {{"SHUT", "UP", "AND"}, {"TAKE", "MY", "MONEY"}}, "-background white -rotate 1",
       "SHUT UP AND TAKE MY MONEY"},
      {"three short words", {{"NO", "YES", "OK"}}, "", "NO YES OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = render_words(scratch.path(), c.lines, 56, c.extra);
    const fs::path file = scratch.path() / "caption-copy.png";
    quip::test::write_file(file, png);
    auto frame = decode_frame_file(file);
    ASSERT_TRUE(frame);
    // The case is the one that matters only when the detector splits the lines into words.
    auto regions = text_detect::detect_text_regions(*m.detector, *frame, text_detect::reader_max_side(frame->width, frame->height));
    ASSERT_THAT(regions, IsOk());
    // A lower bound, not an exact count: three regions are enough for the two-line cases and two
    // for the one-line cases, so the detector may still merge some words.
    EXPECT_GT(regions->size(), c.lines.size());
    EXPECT_EQ(read_picture_words(*frame, *m.detector, *m.reader, m.characters), c.words);
  }
}

TEST_F(RealModels, ARoundStoresTheEmbeddingAndTheWords) {
  quip::test::TempLibrary lib;
  quip::test::MemeSpec spec;
  // The same bytes serve as the picture file and as the input of the hash below.
  spec.content = render_text(scratch.path(), "HELLO WORLD", 520, 120);
  spec.write_file = true;
  const std::string id = quip::test::add_meme(lib, spec);
  const std::string sha = sha256_hex(spec.content);

  SeeingContext ctx;
  ctx.db = lib.state().db;
  ctx.media_dir = lib.media_dir();
  ctx.thumbs_dir = lib.thumbs_dir();
  ctx.models_dir = models.path();
  // Starts without picture models, so the round has to load them from the models folder itself.
  ctx.seeing = std::make_shared<Seeing>();
  std::vector<std::pair<int64_t, int64_t>> seen;
  int changed = 0;
  ctx.events.seen = [&](int64_t s, int64_t t) { seen.emplace_back(s, t); };
  ctx.events.library_changed = [&] { ++changed; };

  auto r = index_round(ctx);
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(*r);
  EXPECT_TRUE(ctx.seeing->picture_models);  // kept for the next round
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}}));
  EXPECT_EQ(changed, 1);

  // Held to the end of the test, so it covers preparing the statement as well as reading its
  // columns.
  auto lock = lib.db().lock();
  // The embedding and words are stored by content hash, so the query goes from the meme's id to
  // its hash and then to the row in seen. The words are also written to the meme itself, as
  // found_text.
  auto st = lib.db().prepare("SELECT s.embedding, s.words, m.found_text FROM seen s JOIN memes m ON m.sha256 = s.sha256 WHERE m.id = ?1");
  ASSERT_THAT(st, IsOk());
  st->bind(1, id);
  ASSERT_TRUE(*st->step());
  const std::string blob = *st->blob(0);
  // Four floats of 4 bytes each. The bytes are copied into an array because string data carries no
  // promise of float alignment.
  ASSERT_EQ(blob.size(), 16u);
  float v[4];
  std::memcpy(v, blob.data(), 16);
  // The stored vector has been scaled to length one. Plane means of 1, 1, 1 would give 1, 1, 1, 3
  // from the encoder, with a squared length of 12, so the raw output would fail this check.
  EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3], 1.0f, 1e-5f);
  EXPECT_EQ(*st->text(1), "HELLO WORLD");
  EXPECT_EQ(*st->opt_text(2), "HELLO WORLD");
  EXPECT_EQ(sha.size(), 64u);
}

TEST_F(RealModels, ARejectedModelFileGivesTheLoadFailure) {
  {
    // The inner scope closes the stream, so the junk is on disk before the models are loaded.
    std::ofstream junk(models.path() / kVisionModelFile, std::ios::binary | std::ios::trunc);
    junk << "this is not a model";
  }
  auto loaded = load_picture_models(models.path());
  ASSERT_FALSE(loaded.ok());
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the runtime's own wording after the colon open.
  EXPECT_EQ(loaded.error().rfind("Couldn't load clip-vision-b32-q8.onnx: ", 0), 0u) << loaded.error();
}

TEST_F(RealModels, AMissingCharacterListGivesTheSystemsText) {
  // The list is a symlink, and removing it leaves the file it points to in place.
  fs::remove(models.path() / kCharacterListFile);
  auto loaded = load_picture_models(models.path());
  ASSERT_THAT(loaded, ErrorIs("No such file or directory"));
}

TEST_F(RealModels, ARejectedModelOfTheRightSizeFailsEveryPass) {
  // Every file at its table size; the runtime and the detector are real, the rest zeros.
  const fs::path dir = scratch.path() / "sized";
  ASSERT_NO_FATAL_FAILURE(quip::test::link_runtime_into(dir));
  ASSERT_NO_FATAL_FAILURE(link_file(quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx", dir / kDetectorModelFile));
  for (const auto& entry : models::search_model_files()) {
    // Entries that are already linked must be skipped. Opening or resizing through a symlink acts
    // on its target, so the real model would be emptied.
    if (fs::exists(dir / entry.name)) continue;
    { std::ofstream touch(dir / entry.name, std::ios::binary); }
    // Growing an empty file fills it with zeros. The right size is enough for the pass to count
    // the models as present, so the failure comes later, when they are loaded.
    fs::resize_file(dir / entry.name, entry.size);
  }

  quip::test::TempLibrary lib;
  quip::test::MemeSpec spec;
  spec.content = render_text(scratch.path(), "HELLO", 300, 100);
  spec.write_file = true;
  quip::test::add_meme(lib, spec);

  SeeingContext ctx;
  ctx.db = lib.state().db;
  ctx.media_dir = lib.media_dir();
  ctx.thumbs_dir = lib.thumbs_dir();
  ctx.models_dir = dir;
  ctx.seeing = std::make_shared<Seeing>();
  std::vector<std::string> lines;
  SeeingLoopOptions options;
  // The view is copied into a string, so the line stays valid after the call returns.
  options.report = [&](std::string_view line) { lines.emplace_back(line); };
  EXPECT_FALSE(seeing_pass(ctx, options));
  // The second pass tries the load again and reports the same line. The first failure neither
  // silences later ones nor leaves models or rows behind.
  EXPECT_FALSE(seeing_pass(ctx, options));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("seeing: Couldn't load clip-vision-b32-q8.onnx: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_FALSE(ctx.seeing->picture_models);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM seen"), 0);
}

}  // namespace
}  // namespace quip::seeing
