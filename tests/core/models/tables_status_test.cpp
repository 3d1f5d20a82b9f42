// The model tables, the presence test over a models folder, and the seen counts.
#include <gtest/gtest.h>

#include <fstream>

#include "models/model_status.h"
#include "models/model_tables.h"
#include "models/seen_counts.h"
#include "onnx/runtime.h"
#include "support/library_fixture.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "util/sha256.h"

using quip::test::IsOk;

namespace quip::models {
namespace {

namespace fs = std::filesystem;

std::string file_sha256(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  Sha256 sha;
  std::string buf(1 << 16, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    sha.update(buf.data(), static_cast<size_t>(in.gcount()));
  }
  return sha.hex();
}

// A file of exactly `size` bytes without writing them (sparse).
void make_sized(const fs::path& p, uint64_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).close();
  fs::resize_file(p, size);
}

TEST(ModelTables, NamesSizesAndTotals) {
  auto search = search_model_files();
  auto steal = steal_model_files();
  std::vector<std::pair<std::string, uint64_t>> want_search = {
      {"libonnxruntime.so.1.22.0", 30'948'272}, {"text-detect-ppocrv4.onnx", 4'745'517},
      {"clip-vision-b32-q8.onnx", 89'117'001},  {"clip-text-b32-q8.onnx", 64'504'507},
      {"clip-tokenizer.json", 2'224'119},       {"text-read-ppocrv4.onnx", 10'822'323},
      {"text-read-ppocrv4-keys.txt", 26'249}};
  ASSERT_EQ(search.size(), want_search.size());
  for (size_t i = 0; i < search.size(); ++i) {
    SCOPED_TRACE(search[i].name);
    EXPECT_EQ(search[i].name, want_search[i].first);
    EXPECT_EQ(search[i].size, want_search[i].second);
    // Known digests are real ones; the CLIP files' are not published for this system yet.
    const bool clip = i >= 2 && i <= 4;
    EXPECT_EQ(digest_known(search[i]), !clip);
    if (!clip) { EXPECT_TRUE(is_sha256_hex(search[i].sha256)); }
  }
  EXPECT_FALSE(digest_known(steal_model_files()[2]));
  ASSERT_EQ(steal.size(), 3u);
  EXPECT_EQ(steal[2].name, "lama-fp32.onnx");
  EXPECT_EQ(steal[2].size, 208'044'816u);
  for (size_t i = 0; i < 2; ++i) {  // one file on disk serves both tables
    EXPECT_EQ(steal[i].name, search[i].name);
    EXPECT_EQ(steal[i].sha256, search[i].sha256);
    EXPECT_EQ(steal[i].size, search[i].size);
  }
  EXPECT_EQ(search[0].name, onnx::kRuntimeLibraryFile);
  // The runtime library of this platform is larger than the 12,418,080 bytes of the other
  // platform's build, and the reader and its list are the v4 files of the OCR package: the
  // totals are the others' totals moved by the differences.
  EXPECT_EQ(kSearchModelBytes, 181'976'432u - 12'418'080u + 30'948'272u - 8'967'018u + 10'822'323u - 190u + 26'249u);
  EXPECT_EQ(kStealModelBytes, 225'208'413u - 12'418'080u + 30'948'272u);
  EXPECT_EQ(table_bytes(search), kSearchModelBytes);
  EXPECT_EQ(table_bytes(steal), kStealModelBytes);
  EXPECT_EQ(kStealModelBytes - (search[0].size + search[1].size), 208'044'816u);
}

TEST(ModelTables, KnownDigestsAreThoseOfTheRealFiles) {
  auto search = search_model_files();
  ASSERT_TRUE(fs::exists(quip::test::onnx_runtime_library()));
  EXPECT_EQ(fs::file_size(quip::test::onnx_runtime_library()), search[0].size);
  EXPECT_EQ(file_sha256(quip::test::onnx_runtime_library()), search[0].sha256);
  const std::vector<std::pair<size_t, const char*>> package_files = {
      {1, "ch_PP-OCRv4_det_infer.onnx"}, {5, "ch_PP-OCRv4_rec_infer.onnx"}, {6, "ppocr_keys_v1.txt"}};
  for (const auto& [i, file] : package_files) {
    SCOPED_TRACE(file);
    const fs::path path = quip::test::ocr_models_dir() / file;
    EXPECT_EQ(fs::file_size(path), search[i].size);
    EXPECT_EQ(file_sha256(path), search[i].sha256);
  }
}

TEST(ModelTables, TestDigestOverride) {
  ::setenv("QUIP_TEST", "1", 1);
  std::string d(64, 'a');
  ::setenv("QUIPSTACK_TEST_MODEL_SHA256", ("x=1,lama-fp32.onnx=" + d).c_str(), 1);
  EXPECT_EQ(steal_model_files()[2].sha256, d);
  EXPECT_EQ(steal_model_files()[1].sha256, search_model_files()[1].sha256);
  ::setenv("QUIP_TEST", "0", 1);  // outside tests the pinned digests always hold
  EXPECT_EQ(steal_model_files()[2].sha256, "");
  ::setenv("QUIP_TEST", "1", 1);
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
}

TEST(ModelStatus, PresenceByExactSize) {
  quip::test::TempDir tmp;
  fs::path dir = tmp / "models";
  ModelTable table = {{"a.bin", std::string(64, '0'), 10}, {"b.bin", std::string(64, '0'), 20},
                      {"c.bin", std::string(64, '0'), 30}};
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool ready;
    uint64_t missing;
  };
  std::vector<Case> cases = {
      {"folder missing", [] {}, false, 60},
      {"all present", [&] { for (auto& e : table) make_sized(dir / e.name, e.size); }, true, 0},
      {"one byte short", [&] { make_sized(dir / "b.bin", 19); }, false, 20},
      {"right length, wrong content", [&] { quip::test::write_file(dir / "b.bin", std::string(20, 'z')); }, true, 0},
      {"one byte long", [&] { make_sized(dir / "c.bin", 31); }, false, 30},
      {"a folder under the name", [&] { fs::remove(dir / "c.bin"); fs::create_directories(dir / "c.bin"); }, false, 30},
      {"a link to a file of the right size", [&] {
         fs::remove(dir / "c.bin");
         make_sized(tmp / "elsewhere.bin", 30);
         fs::create_symlink(tmp / "elsewhere.bin", dir / "c.bin");
       }, true, 0},
      {"a dangling link", [&] { fs::remove(tmp / "elsewhere.bin"); }, false, 30},
      {"a part file only", [&] { fs::remove(dir / "a.bin"); fs::remove(dir / "c.bin"); make_sized(dir / "a.bin.part", 10); }, false, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto s = model_files_status(dir, table);
    EXPECT_EQ(s.ready, c.ready);
    EXPECT_EQ(s.missing_bytes, c.missing);
    EXPECT_EQ(s.total_bytes, 60u);
  }
}

TEST(ModelStatus, RealTablesInAnEmptyFolder) {
  quip::test::TempDir tmp;
  auto search = model_files_status(tmp.path(), search_model_files());
  EXPECT_FALSE(search.ready);
  EXPECT_EQ(search.missing_bytes, kSearchModelBytes);
  EXPECT_EQ(search.total_bytes, kSearchModelBytes);
  // The search table's files make the shared entries present for the stealer too.
  for (const auto& e : search_model_files()) make_sized(tmp / e.name, e.size);
  EXPECT_TRUE(model_files_status(tmp.path(), search_model_files()).ready);
  auto steal = model_files_status(tmp.path(), steal_model_files());
  EXPECT_FALSE(steal.ready);
  EXPECT_EQ(steal.missing_bytes, 208'044'816u);
  EXPECT_EQ(steal.total_bytes, kStealModelBytes);
}

void add_seen(quip::test::TempLibrary& lib, const std::string& sha, int64_t version) {
  auto lock = lib.db().lock();
  auto st = lib.db().prepare("INSERT INTO seen (sha256, version, embedding, words, seen_at) VALUES (?1, ?2, NULL, '', 1)");
  ASSERT_THAT(st, IsOk());
  st->bind(1, sha).bind(2, version);
  auto ran = st->run();
  ASSERT_THAT(ran, IsOk());
}

TEST(SeenCounts, DistinctPicturesAtTheCurrentVersion) {
  quip::test::TempLibrary lib;
  EXPECT_EQ(count_seen(lib.db()).seen, 0);
  EXPECT_EQ(count_seen(lib.db()).total, 0);
  std::vector<std::string> shas;
  for (int i = 0; i < 5; ++i) {
    std::string content = "picture " + std::to_string(i);
    shas.push_back(sha256_hex(content));
    quip::test::add_meme(lib, quip::test::MemeSpec{}.with_content(content));
  }
  // A second meme of the first picture counts once in both numbers.
  quip::test::add_meme(lib, quip::test::MemeSpec{}.with_content("picture 0"));
  for (int i = 0; i < 3; ++i) add_seen(lib, shas[i], kSeenVersion);
  add_seen(lib, shas[3], 2);                          // another index version
  add_seen(lib, sha256_hex("gone"), kSeenVersion);   // a picture no longer in the library
  auto c = count_seen(lib.db());
  EXPECT_EQ(c.seen, 3);
  EXPECT_EQ(c.total, 5);
}

TEST(SeenCounts, FailingQueriesCountZero) {
  quip::test::TempLibrary lib;
  quip::test::add_meme(lib);
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(lib.db().exec("DROP TABLE seen"), IsOk());
  }
  auto c = count_seen(lib.db());
  EXPECT_EQ(c.seen, 0);
  EXPECT_EQ(c.total, 1);
}

}  // namespace
}  // namespace quip::models
