// A runtime that cannot start: the failure text, kept for every later caller of the process;
// and a library whose content is not the runtime's, refused before any code of it runs.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <thread>

#include "onnx/runtime.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "util/sha256.h"

using quip::test::ErrorIs;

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
  ASSERT_THAT(second, ErrorIs(first.error()));

  // Without a started runtime no session opens.
  auto session = load_model_session(quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx");
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().rfind("Couldn't load ch_PP-OCRv4_det_infer.onnx: ", 0), 0u) << session.error();
}

// Lets a stand-in library past the digest check (as a test build may), so the later steps of
// the start can be reached with it.
void allow_library(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(::setenv("QUIP_TEST", "1", 1), 0);
  const std::string pin = std::string(kRuntimeLibraryFile) + "=" + sha256_hex(bytes);
  ASSERT_EQ(::setenv("QUIPSTACK_TEST_MODEL_SHA256", pin.c_str(), 1), 0);
}

// A file whose digest is not the runtime's never reaches the loader: it is refused as damaged.
TEST(RuntimeStartFailure, FileWithAnotherDigestIsRefusedAsDamaged) {
  quip::test::TempDir tmp;
  quip::test::write_file(tmp / "models" / kRuntimeLibraryFile, "not a shared library");
  auto st = ensure_onnx_runtime(tmp / "models");
  ASSERT_THAT(st, ErrorIs("The on-device models are damaged. Download them again."));
}

// Past the digest check (a test pin), a file that is no library fails in the loader, and two
// callers at once share the one answer.
TEST(RuntimeStartFailure, FileThatIsNoLibraryFails) {
  quip::test::TempDir tmp;
  quip::test::write_file(tmp / "models" / kRuntimeLibraryFile, "not a shared library");
  allow_library(tmp / "models" / kRuntimeLibraryFile);
  quip::Status a = quip::ok_status(), b = quip::ok_status();
  std::thread t1([&] { a = ensure_onnx_runtime(tmp / "models"); });
  std::thread t2([&] { b = ensure_onnx_runtime(tmp / "models"); });
  t1.join();
  t2.join();
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error(), b.error());
  EXPECT_EQ(a.error().rfind(kPrefix, 0), 0u) << a.error();
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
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
  allow_library(QUIP_FAKE_OLD_ORT);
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
  allow_library(libm);
  EXPECT_EXIT(start_in_child(tmp / "models"), ::testing::ExitedWithCode(0),
              "\\[Couldn't start the on-device models: .*libonnxruntime\\.so\\.1\\.22\\.0 is not an ONNX Runtime library\\]");
}

TEST(RuntimeStartFailureDeathTest, RealRuntimeUnderAFolderNameThatIsNotUtf8Starts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
  quip::test::TempDir tmp;
  auto models = tmp / "mod\xff" "els";  // split: \xffe would be one escape
  quip::test::link_runtime_into(models);
  EXPECT_EXIT(start_in_child(models), ::testing::ExitedWithCode(0), "\\[started\\]");
}

// A foreign library of exactly the runtime's size: refused as damaged, its constructor never
// runs, and the file is gone so that the download fetches the real one; the real runtime put
// in its place then starts in the same process. With the digest allowed, the same file's
// constructor does run: the mark is what the refusal prevents.
void foreign_then_real(const std::filesystem::path& models, const std::filesystem::path& mark) {
  const std::filesystem::path file = models / kRuntimeLibraryFile;
  auto first = ensure_onnx_runtime(models);
  auto again = ensure_onnx_runtime(models);
  const bool marked = std::filesystem::exists(mark);
  const bool kept = std::filesystem::exists(file);
  quip::test::link_runtime_into(models);
  auto real = ensure_onnx_runtime(models);
  std::fprintf(stderr, "[%s|%s|%s|%s|%s]\n", first.ok() ? "started" : first.error().c_str(),
               again.ok() ? "started" : again.error().c_str(), marked ? "ran" : "never ran",
               kept ? "kept" : "deleted", real.ok() ? "started" : real.error().c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

std::filesystem::path foreign_library_of_runtime_size(const std::filesystem::path& models) {
  std::filesystem::create_directories(models);
  const std::filesystem::path file = models / kRuntimeLibraryFile;
  std::filesystem::copy_file(QUIP_FOREIGN_ORT, file);
  std::filesystem::resize_file(file, kRuntimeLibrarySize);  // the loader ignores trailing bytes
  return file;
}

TEST(RuntimeStartFailureDeathTest, AForeignLibraryOfTheRightSizeIsRefusedBeforeItRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
  quip::test::TempDir tmp;
  const auto models = tmp / "models";
  foreign_library_of_runtime_size(models);
  // A death test's child runs this body again from the start: it keeps the parent's mark.
  const char* inherited = std::getenv("QUIP_FOREIGN_MARK");
  const std::filesystem::path mark = inherited ? std::filesystem::path(inherited) : tmp / "mark";
  if (!inherited) { ASSERT_EQ(::setenv("QUIP_FOREIGN_MARK", mark.c_str(), 1), 0); }
  EXPECT_EXIT(foreign_then_real(models, mark), ::testing::ExitedWithCode(0),
              "\\[The on-device models are damaged\\. Download them again\\.\\|"
              "The on-device models are damaged\\. Download them again\\.\\|never ran\\|deleted\\|started\\]");
  EXPECT_FALSE(std::filesystem::exists(mark));

  // The control: the same file let past the check runs its constructor.
  quip::test::TempDir tmp2;
  const auto file = foreign_library_of_runtime_size(tmp2 / "models");
  allow_library(file);
  EXPECT_EXIT(start_in_child(tmp2 / "models"), ::testing::ExitedWithCode(0), "not an ONNX Runtime library");
  EXPECT_TRUE(std::filesystem::exists(mark));
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
  ::unsetenv("QUIP_FOREIGN_MARK");
}

}  // namespace
}  // namespace quip::onnx
