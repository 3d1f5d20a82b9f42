// A runtime that cannot start: the failure text, kept for every later caller of the process.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

// A start in a child process of its own (the start result is process-wide), printing its
// result for the death-test matcher.
void start_in_child(const std::filesystem::path& models) {
  auto st = ensure_onnx_runtime(models);
  std::fprintf(stderr, "[%s]\n", st.ok() ? "started" : st.error().c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

std::string libm_path() {
  void* h = ::dlopen("libm.so.6", RTLD_NOW);
  link_map* lm = nullptr;
  if (!h || ::dlinfo(h, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return {};
  return lm->l_name;
}

TEST(RuntimeStartFailureDeathTest, TooOldARuntimeIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  quip::test::TempDir tmp;
  std::filesystem::create_directories(tmp / "models");
  std::filesystem::create_symlink(QUIP_FAKE_OLD_ORT, tmp / "models" / kRuntimeLibraryFile);
  EXPECT_EXIT(start_in_child(tmp / "models"), ::testing::ExitedWithCode(0),
              "\\[Couldn't start the on-device models: ONNX Runtime 1\\.16\\.3 is too old \\(1\\.22 is needed\\)\\]");
}

TEST(RuntimeStartFailureDeathTest, LibraryWithoutTheRuntimeEntryIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string libm = libm_path();
  ASSERT_FALSE(libm.empty());
  quip::test::TempDir tmp;
  std::filesystem::create_directories(tmp / "models");
  std::filesystem::create_symlink(libm, tmp / "models" / kRuntimeLibraryFile);
  EXPECT_EXIT(start_in_child(tmp / "models"), ::testing::ExitedWithCode(0),
              "\\[Couldn't start the on-device models: .*libonnxruntime\\.so\\.1\\.22\\.0 is not an ONNX Runtime library\\]");
}

TEST(RuntimeStartFailureDeathTest, RealRuntimeUnderAFolderNameThatIsNotUtf8Starts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  quip::test::TempDir tmp;
  auto models = tmp / "mod\xffels";
  quip::test::link_runtime_into(models);
  EXPECT_EXIT(start_in_child(models), ::testing::ExitedWithCode(0), "\\[started\\]");
}

}  // namespace
}  // namespace quip::onnx
