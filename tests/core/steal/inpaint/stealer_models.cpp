// The stealer's models folder for tests; see stealer_models.h.
#include "stealer_models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "models/model_tables.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::steal::test {
namespace {

namespace fs = std::filesystem;

// Builds models folders on disk out of links to real assets and a LaMa file made by a script. The
// LaMa file must have the size listed in steal_model_files, so make_stealer_models looks that up,
// stops when it is 0 (no entry found), and passes it on as padding. A fatal gtest failure leaves
// only the function it occurs in, so calls to such helpers are wrapped in ASSERT_NO_FATAL_FAILURE
// to stop the caller too.
uint64_t lama_table_size() {
  for (const auto& e : models::steal_model_files()) {
    if (e.name == models::kLamaFile) return e.size;
  }
  return 0;
}

// The stand-in written by tests/support/models/lama_stand_in.py (the browser runs use it too),
// padded to `pad_to` bytes when given.
quip::Status write_lama(const fs::path& path, LamaRange range, std::optional<uint64_t> pad_to) {
  std::vector<std::string> args{path.string(), "--range", range == LamaRange::Unit ? "unit" : "bytes"};
  if (pad_to) {
    args.push_back("--pad-to");
    args.push_back(std::to_string(*pad_to));
  }
  return quip::test::run_model_script(quip::test::model_script("lama_stand_in.py"), args, path);
}

void link(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Creating a link fails when the name exists, so an earlier one goes first. A missing file is no
  // error here, and ec is set anew by the next call.
  fs::remove(to, ec);
  fs::create_symlink(from, to, ec);
  ASSERT_FALSE(ec) << ec.message();
}

}  // namespace

void make_stealer_models(const fs::path& models_dir, LamaRange range) {
  ASSERT_NO_FATAL_FAILURE(quip::test::link_runtime_into(models_dir));
  const fs::path detector = quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx";
  ASSERT_TRUE(fs::exists(detector)) << detector;
  ASSERT_NO_FATAL_FAILURE(link(detector, models_dir / models::kTextDetectFile));
  const uint64_t size = lama_table_size();
  ASSERT_GT(size, 0u);
  auto made = write_lama(models_dir / models::kLamaFile, range, size);
  ASSERT_THAT(made, IsOk());
  ASSERT_EQ(fs::file_size(models_dir / models::kLamaFile), size);
}

void make_lama_stand_in(const fs::path& path, LamaRange range) {
  auto made = write_lama(path, range, std::nullopt);
  ASSERT_THAT(made, IsOk());
}

void write_unreadable_lama(const fs::path& models_dir) {
  std::ofstream f(models_dir / models::kLamaFile, std::ios::binary | std::ios::trunc);
  f << "not a model";
  // Closed before resizing, so that the buffered text is already in the file. The resize then
  // fills the rest with zero bytes up to the listed size.
  f.close();
  fs::resize_file(models_dir / models::kLamaFile, lama_table_size());
}

}  // namespace quip::steal::test
