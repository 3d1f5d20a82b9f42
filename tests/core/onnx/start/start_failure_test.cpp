// A runtime that cannot start: the failure text, kept for every later caller of the process.
#include <gtest/gtest.h>

#include <thread>

#include "onnx/runtime.h"
#include "support/onnx_fixture.h"
#include "support/temp_dir.h"

namespace quip::onnx {
namespace {

constexpr const char* kPrefix = "Couldn't start the on-device models: ";

TEST(RuntimeStartFailure, MissingLibraryFailsAndStaysFailedAfterTheFileAppears) {
  quip::test::TempDir tmp;
  auto models = tmp / "models";
  auto first = ensure_onnx_runtime(models);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().rfind(kPrefix, 0), 0u) << first.error();
  EXPECT_GT(first.error().size(), std::string(kPrefix).size());

  quip::test::link_runtime_into(models);
  auto second = ensure_onnx_runtime(models);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), first.error());

  // Without a started runtime no session opens.
  auto session = load_model_session(quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx");
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().rfind("Couldn't load ch_PP-OCRv4_det_infer.onnx: ", 0), 0u) << session.error();
}

TEST(RuntimeStartFailure, FileThatIsNoLibraryFails) {
  quip::test::TempDir tmp;
  quip::test::write_file(tmp / "models" / kRuntimeLibraryFile, "not a shared library");
  quip::Status a = quip::ok_status(), b = quip::ok_status();
  std::thread t1([&] { a = ensure_onnx_runtime(tmp / "models"); });
  std::thread t2([&] { b = ensure_onnx_runtime(tmp / "models"); });
  t1.join();
  t2.join();
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error(), b.error());
  EXPECT_EQ(a.error().rfind(kPrefix, 0), 0u) << a.error();
}

}  // namespace
}  // namespace quip::onnx
