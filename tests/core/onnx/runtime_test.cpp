// The runtime binding against the real ONNX Runtime library: start, sessions on tiny models
// written by python3-onnx, runs with float and int64 inputs, and the real text detector.
#include "onnx/runtime.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/onnx_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::onnx {
namespace {

namespace fs = std::filesystem;

// One models folder for the whole process: the runtime is started once per process.
const fs::path& models_dir() {
  static quip::test::TempDir dir;
  static fs::path p = [] {
    quip::test::link_runtime_into(dir.path() / "models");
    return dir.path() / "models";
  }();
  return p;
}

void start_runtime() {
  auto st = ensure_onnx_runtime(models_dir());
  ASSERT_THAT(st, IsOk());
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_runtime()); }
  quip::test::TempDir tmp_;
};

// y = x · W + b with W = [[1,2],[3,4],[5,6]] and b = [0.5, -1].
constexpr const char* kAffine = R"(
  x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [None, 3])
  y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [None, 2])
  s = helper.make_tensor_value_info("s", TensorProto.FLOAT, [None, 2])
  w = numpy_helper.from_array(np.array([[1, 2], [3, 4], [5, 6]], dtype=np.float32), "w")
  b = numpy_helper.from_array(np.array([0.5, -1], dtype=np.float32), "b")
  nodes = [helper.make_node("MatMul", ["x", "w"], ["xw"]),
           helper.make_node("Add", ["xw", "b"], ["y"]),
           helper.make_node("Sigmoid", ["y"], ["s"])]
  save(helper.make_graph(nodes, "affine", [x], [y, s], initializer=[w, b]))
)";

// Looks up int64 ids in a 4 × 2 table and averages them: out = mean(table[ids], axis=1).
constexpr const char* kLookup = R"(
  ids = helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, None])
  out = helper.make_tensor_value_info("text_embeds", TensorProto.FLOAT, [1, 2])
  table = numpy_helper.from_array(np.array([[1, 0], [0, 1], [2, 2], [4, -4]], dtype=np.float32), "table")
  nodes = [helper.make_node("Gather", ["table", "input_ids"], ["rows"], axis=0),
           helper.make_node("ReduceMean", ["rows"], ["text_embeds"], axes=[1], keepdims=0)]
  save(helper.make_graph(nodes, "lookup", [ids], [out], initializer=[table]))
)";

TEST_F(RuntimeTest, TinyAffineModelGivesTheRightNumbers) {
  fs::path model = tmp_ / "affine.onnx";
  auto made = quip::test::make_onnx_model(kAffine, model);
  ASSERT_THAT(made, IsOk());
  auto session = load_model_session(model);
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ((*session)->input_names(), std::vector<std::string>{"x"});
  EXPECT_EQ((*session)->output_names(), (std::vector<std::string>{"y", "s"}));

  std::vector<float> x = {1, 0, 0, 1, 1, 1};
  InputTensor in{"x", {2, 3}, std::span<const float>(x)};
  auto out = (*session)->run(std::span<const InputTensor>(&in, 1));
  ASSERT_THAT(out, IsOk());
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].shape, (std::vector<int64_t>{2, 2}));
  EXPECT_EQ((*out)[0].data, (std::vector<float>{1.5f, 1.0f, 9.5f, 11.0f}));
  ASSERT_EQ((*out)[1].data.size(), 4u);
  EXPECT_NEAR((*out)[1].data[1], 0.7310586f, 1e-6);

  // The session runs again with another batch size.
  std::vector<float> one = {0, 0, 2};
  InputTensor in1{"x", {1, 3}, std::span<const float>(one)};
  auto again = (*session)->run(std::span<const InputTensor>(&in1, 1));
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ((*again)[0].data, (std::vector<float>{10.5f, 11.0f}));
}

TEST_F(RuntimeTest, Int64InputsRun) {
  fs::path model = tmp_ / "lookup.onnx";
  auto made = quip::test::make_onnx_model(kLookup, model);
  ASSERT_THAT(made, IsOk());
  auto session = load_model_session(model);
  ASSERT_TRUE(session.ok()) << session.error();
  std::vector<int64_t> ids = {0, 2, 3};
  InputTensor in{"input_ids", {1, 3}, std::span<const int64_t>(ids)};
  auto out = (*session)->run(std::span<const InputTensor>(&in, 1));
  ASSERT_THAT(out, IsOk());
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].shape, (std::vector<int64_t>{1, 2}));
  EXPECT_FLOAT_EQ((*out)[0].data[0], 7.0f / 3.0f);
  EXPECT_FLOAT_EQ((*out)[0].data[1], -2.0f / 3.0f);
}

TEST_F(RuntimeTest, BadInputsAreRefusedWithoutRunning) {
  fs::path model = tmp_ / "affine.onnx";
  ASSERT_THAT(quip::test::make_onnx_model(kAffine, model), IsOk());
  auto session = load_model_session(model);
  ASSERT_TRUE(session.ok()) << session.error();
  std::vector<float> x = {1, 2, 3, 4, 5};
  struct Case {
    const char* what;
    InputTensor in;
    const char* expect;  // part of the error text
  };
  std::vector<Case> cases = {
      {"fewer values than the shape", {"x", {2, 3}, std::span<const float>(x)}, "holds 5 values but its shape needs 6"},
      {"negative dimension", {"x", {-1, 3}, std::span<const float>(x)}, "invalid shape"},
      {"unknown input name", {"nope", {1, 3}, std::span<const float>(x.data(), 3)}, ""},
      {"wrong element type", {"x", {1, 3}, std::span<const int64_t>()}, "holds 0 values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = (*session)->run(std::span<const InputTensor>(&c.in, 1));
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().find(c.expect), std::string::npos) << out.error();
  }
}

TEST_F(RuntimeTest, NonFloatOutputIsAnError) {
  fs::path model = tmp_ / "shape.onnx";
  auto made = quip::test::make_onnx_model(R"(
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [2, 3])
    y = helper.make_tensor_value_info("y", TensorProto.INT64, [2])
    save(helper.make_graph([helper.make_node("Shape", ["x"], ["y"])], "shape", [x], [y]))
  )", model);
  ASSERT_THAT(made, IsOk());
  auto session = load_model_session(model);
  ASSERT_TRUE(session.ok()) << session.error();
  std::vector<float> x(6, 1.0f);
  InputTensor in{"x", {2, 3}, std::span<const float>(x)};
  auto out = (*session)->run(std::span<const InputTensor>(&in, 1));
  ASSERT_THAT(out, ErrorIs("output y is not a float tensor"));
}

TEST_F(RuntimeTest, MissingOrBrokenModelFilesNameTheFile) {
  auto missing = load_model_session(tmp_ / "clip-text-b32-q8.onnx");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Couldn't load clip-text-b32-q8.onnx: ", 0), 0u) << missing.error();
  EXPECT_GT(missing.error().size(), std::string("Couldn't load clip-text-b32-q8.onnx: ").size());

  quip::test::write_file(tmp_ / "broken.onnx", "this is not a model");
  auto broken = load_model_session(tmp_ / "broken.onnx");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("Couldn't load broken.onnx: ", 0), 0u) << broken.error();

  auto folder = load_model_session(tmp_.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().rfind("Couldn't load ", 0), 0u) << folder.error();
}

TEST_F(RuntimeTest, FileNamesThatAreNotUtf8AreMadeReadable) {
  auto missing = load_model_session(tmp_ / "bad\xff.onnx");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Couldn't load bad\xEF\xBF\xBD.onnx: ", 0), 0u) << missing.error();
}

TEST_F(RuntimeTest, RealTextDetectorLoadsAndRuns) {
  auto session = load_model_session(quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx");
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_EQ((*session)->input_names(), std::vector<std::string>{"x"});
  ASSERT_EQ((*session)->output_names().size(), 1u);
  // A white 64 × 96 picture with a dark bar where a line of text would be.
  const int h = 64, w = 96;
  std::vector<float> px(3 * h * w, 1.0f);
  for (int c = 0; c < 3; ++c)
    for (int y = 24; y < 40; ++y)
      for (int x = 8; x < 88; x += 6)
        for (int dx = 0; dx < 4; ++dx) px[(c * h + y) * w + x + dx] = -1.0f;
  InputTensor in{"x", {1, 3, h, w}, std::span<const float>(px)};
  auto out = (*session)->run(std::span<const InputTensor>(&in, 1));
  ASSERT_THAT(out, IsOk());
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].shape, (std::vector<int64_t>{1, 1, h, w}));
  ASSERT_EQ((*out)[0].data.size(), static_cast<size_t>(h * w));
  for (float p : (*out)[0].data) {
    ASSERT_GE(p, 0.0f);
    ASSERT_LE(p, 1.0f);
  }
}

TEST(RuntimeStart, TwoThreadsStartOnceAndShareTheResult) {
  quip::Status a = quip::error("unset"), b = quip::error("unset");
  std::thread t1([&] { a = ensure_onnx_runtime(models_dir()); });
  std::thread t2([&] { b = ensure_onnx_runtime(models_dir()); });
  t1.join();
  t2.join();
  EXPECT_THAT(a, IsOk());
  EXPECT_THAT(b, IsOk());
  // A later caller with another folder gets the same started runtime.
  EXPECT_THAT(ensure_onnx_runtime("/nonexistent/models"), IsOk());
}

}  // namespace
}  // namespace quip::onnx
