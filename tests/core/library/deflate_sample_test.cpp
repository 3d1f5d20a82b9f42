// The database's method in a backup: deflated when a sample of it shrinks, stored when it does
// not, and either way restored to the same bytes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>

#include "library/backup.h"
#include "library/deflate_sample.h"
#include "library/manifest.h"
#include "library/restore.h"
#include "library/zip_reader.h"
#include "library_test_util.h"
#include "store/schema.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::library {
namespace {

namespace fs = std::filesystem;

// Checks how the compression method for a backup's database is chosen, and that either choice
// survives a round trip. Two generators give the extremes: seeded random bytes, which do not
// shrink, and repetitive JSON lines, which do. The first test hands files of such content straight
// to the chooser. The second fills a real database, writes a backup, reads the archive's entries
// back and then restores it, so the choice is seen both in the archive and in the recovered rows.
std::string random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Appends whole numbered lines until there are at least n bytes, then cuts to exactly n, so the
// last line may be broken off.
std::string text_bytes(size_t n) {
  std::string out;
  for (int i = 0; out.size() < n; ++i) out += "{\"title\":\"meme " + std::to_string(i) + "\",\"tags\":[\"cat\"]}\n";
  out.resize(n);
  return out;
}

TEST(DeflateSample, JudgesTheWholeFileBySpreadPieces) {
  struct Case {
    const char* label;
    std::string content;
    ZipMethod method;
  };
  // In the mixed cases the share of text decides. 64 KiB of text before 4 MiB of random bytes is
  // about 1.5 percent, too little to gain from, while 2 MiB of text beside 2 MiB of random bytes
  // lets the whole shrink to roughly half. An empty file counts as deflated.
  const std::vector<Case> cases = {
      {"empty", "", ZipMethod::Deflate},
      {"small text", text_bytes(3000), ZipMethod::Deflate},
      {"small random", random_bytes(3000, 1), ZipMethod::Stored},
      {"text of 4 MiB", text_bytes(4 << 20), ZipMethod::Deflate},
      {"random of 4 MiB", random_bytes(4 << 20, 2), ZipMethod::Stored},
      // A first page of text is not the file: the bulk behind it decides.
      {"text start, random bulk", text_bytes(64 << 10) + random_bytes(4 << 20, 3), ZipMethod::Stored},
      {"half text, half random", text_bytes(2 << 20) + random_bytes(2 << 20, 4), ZipMethod::Deflate},
  };
  quip::test::TempLibrary lib;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = lib.env().root() / "sample.bin";
    quip::test::write_file(file, c.content);
    auto method = method_for_file(file);
    ASSERT_THAT(method, IsOk());
    EXPECT_EQ(*method, c.method);
  }
  // A file that cannot be read is an error, not a silent fall back to one of the methods.
  auto missing = method_for_file(lib.env().root() / "missing.bin");
  ASSERT_THAT(missing, ErrorIs("No such file or directory"));
}

TEST(DeflateSample, BackupStoresADatabaseOfMediaLikeDataAndRestoresIt) {
  constexpr int64_t kBlob = 64 << 10;
  struct Case {
    const char* label;
    int64_t filler;  // bytes of random blobs of 64 KiB added to the database (overflow pages, full)
    // The method number as the ZIP format stores it: 0 is stored, 8 is deflated.
    uint16_t method;
  };
  const std::vector<Case> cases = {
      {"a database of rows", 0, 8},
      {"a database of media-like blobs", 3 << 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    quip::test::TempLibrary lib;
    quip::test::add_meme(lib, quip::test::MemeSpec().with_content("meme-1").with_file());
    if (c.filler > 0) {
      // The lock ends with this block, before write_backup works on the same database. The insert
      // makes 3 MiB / 64 KiB = 48 rows, and printf pads each row number to 64 digits, so every row
      // has its own key of a SHA-256's length.
      auto lock = lib.db().lock();
      // Blobs in a table of the library's own schema (the seen table's embeddings): a restore
      // keeps only the rows of that schema.
      ASSERT_THAT(lib.db()
                      .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(c.filler / kBlob) +
                            ") INSERT INTO seen (sha256, version, embedding, seen_at) SELECT printf('%064d', i), 1, "
                            "randomblob(" + std::to_string(kBlob) + "), 0 FROM n"), IsOk());
    }
    test::ProgressLog log;
    auto progress = log.make();
    const fs::path dest = lib.env().root() / "out.zip";
    auto written = write_backup(lib.db(), lib.dir(), dest, progress);
    ASSERT_THAT(written, IsOk());
    // An independent tool checks the archive's structure and checksums, so a mistake shared by the
    // writer and ZipReader would still show.
    auto [rc, out] = test::run_shell("unzip -t " + test::quoted(dest));
    EXPECT_EQ(rc, 0) << out;
    ZipOpenFailure failure;
    std::string why;
    auto zip = ZipReader::open(dest, failure, why);
    ASSERT_TRUE(zip) << why;
    // Guards the two index accesses below.
    ASSERT_GE(zip->entries().size(), 2u);
    EXPECT_EQ(zip->entries()[0].method, 8);  // the manifest is always deflated
    EXPECT_EQ(zip->entries()[1].name, std::string(kBackupDatabaseName));
    EXPECT_EQ(zip->entries()[1].method, c.method);

    auto folder = restore_library(dest, lib.dir(), lib.state().default_library_dir, progress, 1772841600000);
    ASSERT_THAT(folder, IsOk());
    EXPECT_THAT(check_library_database(*folder / kDatabaseFileName), IsOk());
    if (c.filler > 0) {
      sqlite3* restored = nullptr;
      ASSERT_EQ(sqlite3_open_v2((*folder / kDatabaseFileName).c_str(), &restored, SQLITE_OPEN_READONLY, nullptr),
                SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(restored, "SELECT COUNT(*), SUM(length(embedding)) FROM seen", -1, &st, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      // 48 rows and 3145728 bytes in all: the count shows that no row was dropped, the sum that no
      // blob was cut short.
      EXPECT_EQ(sqlite3_column_int64(st, 0), c.filler / kBlob);
      EXPECT_EQ(sqlite3_column_int64(st, 1), c.filler);
      sqlite3_finalize(st);
      sqlite3_close(restored);
    }
  }
}

}  // namespace
}  // namespace quip::library
