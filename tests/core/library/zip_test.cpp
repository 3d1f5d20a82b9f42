// The ZIP writer against Info-ZIP's unzip, the reader against Info-ZIP's zip (Stored, Deflate,
// ZIP64, data descriptors), and the safe names of entries.
#include <gtest/gtest.h>

#include <zlib.h>

#include "library/entry_names.h"
#include "library/zip_reader.h"
#include "library/zip_writer.h"
#include "library_test_util.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::IsOk;

namespace quip::library {
namespace {

namespace fs = std::filesystem;
using test::run_shell;
using test::quoted;

// Writes archives and checks them with outside tools, with the reader and by raw header offsets,
// then reads archives made by zip or crafted with false sizes and checksums, and finally tries the
// cleaning of entry names. This helper drains one entry in pieces of up to 1000 bytes until a read
// gives 0. When a read fails it hands back the message and the bytes received before it, so a test
// can examine both.
std::string read_entry(ZipReader& zip, size_t i, std::string* err = nullptr) {
  EXPECT_THAT(zip.open_entry(i), IsOk());
  std::string out;
  char buf[1000];
  for (;;) {
    auto n = zip.read(buf, sizeof buf);
    if (!n.ok()) {
      if (err) *err = n.error();
      // Leaves without close_entry, so open_entry must also work after a failed read; the test of
      // overlong data opens a second entry in just that state.
      return out;
    }
    if (*n == 0) break;
    out.append(buf, *n);
  }
  zip.close_entry();
  return out;
}

TEST(ZipWriter, ArchiveTestsCleanWithUnzip) {
  quip::test::TempDir dir;
  const fs::path zip_path = dir / "a.zip";
  std::string big(300000, 'q');
  // Varies every seventh byte (a at 0, h at 7, o at 14), so the data is not one long run and a
  // misplaced piece would show.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  {
    auto w = ZipWriter::create(zip_path);
    ASSERT_THAT(w, IsOk());
    ASSERT_THAT((*w)->start_entry("notes.json", ZipMethod::Deflate), IsOk());
    ASSERT_THAT((*w)->write("{\"a\": 1}"), IsOk());
    ASSERT_THAT((*w)->start_entry("media/ab/big.bin", ZipMethod::Stored), IsOk());
    ASSERT_THAT((*w)->write(big), IsOk());
    ASSERT_THAT((*w)->start_entry("deflated.bin", ZipMethod::Deflate), IsOk());
    ASSERT_THAT((*w)->write(big), IsOk());
    // Starting the next entry also ends the current one, so an entry without a write between the
    // two calls is a valid empty file.
    ASSERT_THAT((*w)->start_entry("empty", ZipMethod::Stored), IsOk());
    ASSERT_THAT((*w)->start_entry("m\xc3\xa9me.png", ZipMethod::Stored), IsOk());
    ASSERT_THAT((*w)->write("x"), IsOk());
    // Must come last: an archive needs its central directory, which lists the entries, before
    // other tools can read it.
    ASSERT_THAT((*w)->finish(), IsOk());
  }
  // unzip -t unpacks each entry and verifies its CRC-32 without writing files.
  auto [rc, out] = run_shell("unzip -t " + quoted(zip_path));
  EXPECT_EQ(rc, 0) << out;
  auto [rc2, listing] = run_shell("zipinfo -v " + quoted(zip_path));
  EXPECT_EQ(rc2, 0);
  // Entries carry a fixed time, the earliest a DOS date can express, and not that of the run.
  EXPECT_NE(listing.find("1980 Jan 1 00:00:00"), std::string::npos) << listing;
  EXPECT_NE(listing.find("-rw-r--r--"), std::string::npos);

  ZipOpenFailure failure;
  std::string why;
  auto zip = ZipReader::open(zip_path, failure, why);
  ASSERT_TRUE(zip) << why;
  ASSERT_EQ(zip->entries().size(), 5u);
  EXPECT_EQ(read_entry(*zip, 0), "{\"a\": 1}");
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300,000 bytes.
  EXPECT_TRUE(read_entry(*zip, 1) == big);
  EXPECT_TRUE(read_entry(*zip, 2) == big);
  EXPECT_EQ(read_entry(*zip, 3), "");
  EXPECT_EQ(zip->entries()[4].name, "m\xc3\xa9me.png");
  // The UTF-8 flag (bit 11) is set in the local header of the non-ASCII name only.
  const std::string bytes = quip::test::read_file(zip_path);
  auto flags_before = [&](const std::string& name) {
    // The fixed part of a local header is 30 bytes and the name follows it at once, so stepping
    // back 30 from the name's first occurrence gives the header. The flags lie at offset 6, low
    // byte first, which puts bit 11 at 0x08 of the byte at offset 7.
    const size_t at = bytes.find(name) - 30;
    return static_cast<unsigned char>(bytes[at + 7]) & 0x08;
  };
  EXPECT_EQ(flags_before("m\xc3\xa9me.png"), 0x08);
  EXPECT_EQ(flags_before("notes.json"), 0);
}

TEST(ZipWriter, HeadersCarryZip64SizesEverywhere) {
  quip::test::TempDir dir;
  const fs::path zip_path = dir / "b.zip";
  {
    auto w = ZipWriter::create(zip_path);
    ASSERT_THAT(w, IsOk());
    ASSERT_THAT((*w)->start_entry("x", ZipMethod::Stored), IsOk());
    ASSERT_THAT((*w)->write("hello"), IsOk());
    ASSERT_THAT((*w)->finish(), IsOk());
  }
  const std::string bytes = quip::test::read_file(zip_path);
  // Bytes are made unsigned before the shift, since a plain char of 0x80 or more may be negative
  // and would fill the upper bits.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  EXPECT_EQ(u32(0), 0x04034b50u);
  EXPECT_EQ(u16(4), 45u);
  EXPECT_EQ(u16(10), 0x0000u);
  // A DOS date packs years since 1980, month and day: 0 << 9 | 1 << 5 | 1 is 0x21, the first of
  // January 1980.
  EXPECT_EQ(u16(12), 0x0021u);
  EXPECT_EQ(u32(14), static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>("hello"), 5)));
  // All ones in a 32-bit size field sends the reader to the ZIP64 extra field for the real value,
  // here even for five bytes.
  EXPECT_EQ(u32(18), 0xFFFFFFFFu);
  EXPECT_EQ(u32(22), 0xFFFFFFFFu);
  // Four bytes of id and length, then two sizes of eight bytes each. The field starts at 31, after
  // the one-byte name, so the first size is at 35.
  EXPECT_EQ(u16(28), 20u);
  EXPECT_EQ(u16(31), 0x0001u);
  EXPECT_EQ(u32(35), 5u);  // uncompressed, low half
  // Header, name, extra field and data add up to 56. The directory starting right there also shows
  // that no data descriptor follows the data.
  const size_t cd = 30 + 1 + 20 + 5;
  EXPECT_EQ(u32(cd), 0x02014b50u);
  // The high byte 3 marks Unix as the maker, which gives the mode bits below their meaning; the
  // low byte 0x2D is version 45 again.
  EXPECT_EQ(u16(cd + 4), 0x032Du);
  EXPECT_EQ(u32(cd + 20), 0xFFFFFFFFu);
  EXPECT_EQ(u32(cd + 24), 0xFFFFFFFFu);
  // The upper half, 0x81A4, is octal 100644: a regular file with mode 0644.
  EXPECT_EQ(u32(cd + 38), 0x81A40000u);
  // No ZIP64 end records for a small archive: the ordinary end record follows the directory.
  EXPECT_EQ(u32(cd + 46 + 1 + 20), 0x06054b50u);
}

TEST(ZipReader, ReadsArchivesOfInfoZip) {
  quip::test::TempDir dir;
  quip::test::write_file(dir / "src/a.txt", std::string(5000, 'a'));
  quip::test::write_file(dir / "src/sub/b.bin", "bbbb");
  struct Case {
    // Also the name of the archive that the command makes, so the two must be kept in step.
    const char* label;
    std::string command;
  } cases[] = {
      {"deflate", "cd " + quoted(dir / "src") + " && zip -q -r ../deflate.zip ."},
      {"stored", "cd " + quoted(dir / "src") + " && zip -q -r -0 ../stored.zip ."},
      {"zip64", "cd " + quoted(dir / "src") + " && zip -q -r -fz ../zip64.zip ."},
      // Written to a pipe, zip cannot seek back: every entry carries a data descriptor.
      {"descriptors", "cd " + quoted(dir / "src") + " && zip -q -r - . | cat > ../descriptors.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto [rc, out] = run_shell(c.command);
    ASSERT_EQ(rc, 0) << out;
    ZipOpenFailure failure;
    std::string why;
    auto zip = ZipReader::open(dir / (std::string(c.label) + ".zip"), failure, why);
    ASSERT_TRUE(zip) << why;
    const long a = zip->find("a.txt");
    const long b = zip->find("sub/b.bin");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(read_entry(*zip, static_cast<size_t>(a)) == std::string(5000, 'a'));
    EXPECT_EQ(read_entry(*zip, static_cast<size_t>(b)), "bbbb");
    // zip -r adds entries for folders, and the reader keeps them under a name with its trailing
    // slash.
    EXPECT_GE(zip->find("sub/"), 0);
    EXPECT_TRUE(zip->entries()[static_cast<size_t>(zip->find("sub/"))].is_dir());
  }
}

TEST(ZipReader, CrcMismatchAndShortDataFail) {
  quip::test::TempDir dir;
  // Entry x states the checksum 1234, which is not that of its data; entry y holds two bytes but
  // declares 100.
  quip::test::write_file(dir / "c.zip", test::craft_zip({{"x", "hello", false, 1234}, {"y", "hi", true, -1, 100}}));
  ZipOpenFailure failure;
  std::string why;
  auto zip = ZipReader::open(dir / "c.zip", failure, why);
  ASSERT_TRUE(zip) << why;
  std::string err;
  // Opening the archive and the entry still succeeds, because the checksum can be judged only
  // after the data has been read.
  read_entry(*zip, 0, &err);
  EXPECT_EQ(err, kInvalidChecksum);
  err.clear();
  read_entry(*zip, 1, &err);
  EXPECT_FALSE(err.empty());
}

TEST(ZipReader, DeclaredSizeBoundsTheRead) {
  quip::test::TempDir dir;
  // 1 MB of data declared as 10 bytes: the reader stops at 10 and fails the CRC.
  quip::test::write_file(dir / "bomb.zip", test::craft_zip({{"x", std::string(1 << 20, 'z'), true, -1, 10}}));
  ZipOpenFailure failure;
  std::string why;
  auto zip = ZipReader::open(dir / "bomb.zip", failure, why);
  ASSERT_TRUE(zip) << why;
  std::string err;
  const std::string got = read_entry(*zip, 0, &err);
  // An upper bound and not an exact count, so the reader may report the failure before or after
  // handing out the ten bytes.
  EXPECT_LE(got.size(), 10u);
  EXPECT_EQ(err, kInvalidChecksum);
}

// Data that goes on past the declared size, with a CRC-32 that matches the declared part, is
// refused at the end rather than cut off there.
TEST(ZipReader, DataPastTheDeclaredSizeIsRefused) {
  quip::test::TempDir dir;
  const std::string data = "hello, and then some more";
  // Taken over the first five bytes, hello, so the checksum agrees with the declared part and the
  // excess length is the one thing wrong.
  const int64_t crc = static_cast<int64_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), 5));
  quip::test::write_file(dir / "long.zip", test::craft_zip({{"stored", data, false, crc, 5},
                                                            {"deflated", data, true, crc, 5},
                                                            {"exact", "hello"}}));
  ZipOpenFailure failure;
  std::string why;
  auto zip = ZipReader::open(dir / "long.zip", failure, why);
  ASSERT_TRUE(zip) << why;
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(zip->entries()[i].name);
    std::string err;
    // The declared bytes are delivered before the error arrives, so a caller must not accept an
    // entry until a read has returned 0.
    EXPECT_EQ(read_entry(*zip, i, &err), "hello");
    EXPECT_EQ(err, kEntryTooLong);
  }
  std::string err;
  // The control case: the same five bytes with nothing after them end without an error.
  EXPECT_EQ(read_entry(*zip, 2, &err), "hello");
  EXPECT_EQ(err, "");
}

TEST(ZipReader, OpenFailuresAreTold) {
  quip::test::TempDir dir;
  ZipOpenFailure failure;
  std::string why;
  EXPECT_FALSE(ZipReader::open(dir / "missing.zip", failure, why));
  EXPECT_EQ(failure, ZipOpenFailure::System);
  EXPECT_EQ(why, "No such file or directory");
  // A folder exists but cannot be read as a file, so it counts as a system failure and not as a
  // bad archive.
  EXPECT_FALSE(ZipReader::open(dir.path(), failure, why));
  EXPECT_EQ(failure, ZipOpenFailure::System);
  quip::test::write_file(dir / "plain.txt", "just text");
  EXPECT_FALSE(ZipReader::open(dir / "plain.txt", failure, why));
  EXPECT_EQ(failure, ZipOpenFailure::NotZip);
}

// nullopt means the name is refused. Backslashes count as separators and drive prefixes are
// refused on any platform, since an archive may come from another system.
TEST(EntryNames, SafeFormTable) {
  const struct {
    std::string raw;
    std::optional<std::string> safe;
  } cases[] = {
      {"media/ab/x.png", "media/ab/x.png"},
      {"./media//ab/x.png", "media/ab/x.png"},
      {"media\\ab\\x.png", "media/ab/x.png"},
      {"a/../b", "b"},
      {"../x.txt", std::nullopt},
      {"a/../../x", std::nullopt},
      {"..\\x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"D:\\x.txt", std::nullopt},
      {"D:x.txt", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"./", std::nullopt},
      {"", std::nullopt},
      {"media/", "media"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // In a/../b the dots cancel a and leave b, while a/../../x climbs above the root and is
    // refused. A name that comes down to nothing, such as ./, is refused too.
    EXPECT_EQ(safe_entry_name(c.raw), c.safe);
  }
}

}  // namespace
}  // namespace quip::library
