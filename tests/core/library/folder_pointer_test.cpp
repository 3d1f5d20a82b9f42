// The file lister (part files left out), the pointer file and the database copy.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/copy_database.h"
#include "library/folder_files.h"
#include "library/pointer_file.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::library {
namespace {

namespace fs = std::filesystem;

// Exercises three helpers on real files: the lister, which gathers a subfolder's files with names
// relative to a base folder; the writer of the small JSON file that points to another library
// folder; and the copier, which makes a file from an open database. Each test builds its own
// temporary folder or library, calls one helper and then looks at the files left on disk or at the
// error text.
TEST(FolderFiles, PartFilesLeftOut) {
  quip::test::TempDir dir;
  for (const char* name : {"media/ab/x.png", "media/ab/y.png.part", "media/ab/.part", "media/ab/Z.PART"})
    quip::test::write_file(dir / name, "1");
  FileList list;
  list_folder_files(dir.path(), dir / "media", list);
  // Names are sorted because a directory walk has no fixed order. Only y.png.part is left out: a
  // bare ".part" has nothing before the suffix, and "Z.PART" differs by case.
  std::vector<std::string> names;
  for (const auto& f : list) {
    names.push_back(f.name);
    EXPECT_TRUE(fs::exists(f.source)) << f.source;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"media/ab/.part", "media/ab/Z.PART", "media/ab/x.png"}));
}

// A missing folder is no error, just an empty list.
TEST(FolderFiles, MissingFolderListsNothing) {
  quip::test::TempDir dir;
  FileList list;
  list_folder_files(dir.path(), dir / "thumbs", list);
  EXPECT_TRUE(list.empty());
}

TEST(FolderFiles, SubfolderContentsComeWhereTheSubfolderIsMet) {
  quip::test::TempDir dir;
  quip::test::write_file(dir / "media/aa/1.png", "1");
  quip::test::write_file(dir / "media/aa/2.png", "1");
  quip::test::write_file(dir / "media/bb/3.png", "1");
  FileList list;
  list_folder_files(dir.path(), dir / "media", list);
  ASSERT_EQ(list.size(), 3u);
  // The two files of one subfolder are neighbours, whichever subfolder comes first.
  const bool aa_first = list[0].name.rfind("media/aa/", 0) == 0;
  // With aa first the order is aa, aa, bb, so the second name must be in aa. With bb first it is
  // bb, aa, aa, so the second must not be in bb.
  EXPECT_EQ(list[1].name.rfind(aa_first ? "media/aa/" : "media/bb/", 0) == 0, aa_first ? true : false);
}

TEST(PointerFile, WrittenCompactAndRemovedForTheDefault) {
  quip::test::TempDir dir;
  const fs::path def = dir / "data";
  fs::create_directories(def);
  ASSERT_THAT(write_library_pointer(def, "D:\\Memes"), IsOk());
  const std::string text = quip::test::read_file(def / kPointerFileName);
  EXPECT_EQ(text, "{\"path\":\"D:\\\\Memes\"}");
  // The path has 8 characters, but JSON doubles its backslash to make 9; with 9 before it and 2
  // after it that gives 20, leaving no room for spaces or a line break.
  EXPECT_EQ(text.size(), 20u);
  // A folder that differs only by a trailing separator is the default folder: the file goes.
  ASSERT_THAT(write_library_pointer(def, def.string() + "/"), IsOk());
  EXPECT_FALSE(fs::exists(def / kPointerFileName));
  // No file and the default folder again: still fine.
  ASSERT_THAT(write_library_pointer(def, def), IsOk());
  // A folder that differs by case is another folder.
  ASSERT_THAT(write_library_pointer(def, dir / "DATA"), IsOk());
  EXPECT_TRUE(fs::exists(def / kPointerFileName));
}

TEST(PointerFile, InvalidUtf8IsRefused) {
  quip::test::TempDir dir;
  // The bytes FF and FE never occur in UTF-8, so JSON text could not hold this path unchanged.
  auto r = write_library_pointer(dir.path(), std::string("/tmp/\xff\xfe"));
  ASSERT_THAT(r, ErrorIs(kInvalidUtf8Path));
}

TEST(PointerFile, FailedWriteGivesTheSystemText) {
  quip::test::TempDir dir;
  // The folder for the pointer file is not created on the way.
  auto r = write_library_pointer(dir / "missing", "/elsewhere");
  ASSERT_THAT(r, ErrorIs("No such file or directory"));
}

TEST(CopyDatabase, ReplacesAnExistingFileAndItsStaleLog) {
  quip::test::TempLibrary lib;
  quip::test::add_meme(lib);
  const fs::path dest = lib.work_dir() / "copy.db";
  fs::create_directories(lib.work_dir());
  quip::test::write_file(dest, "old bytes");
  // SQLite looks for a log under the database's name plus "-wal", so an old one must not be left
  // beside the new copy.
  quip::test::write_file(dest.string() + "-wal", "stale");
  ASSERT_THAT(copy_database(lib.db(), dest), IsOk());
  EXPECT_FALSE(fs::exists(dest.string() + "-wal"));
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  // The SQLite header text has 15 visible characters and then a zero byte, which is left out here.
  const std::string head = quip::test::read_file(dest).substr(0, 15);
  EXPECT_EQ(head, "SQLite format 3");
}

TEST(CopyDatabase, FailureNamesTheStep) {
  quip::test::TempLibrary lib;
  auto r = copy_database(lib.db(), lib.dir() / "no" / "such" / "folder" / "x.db");
  ASSERT_FALSE(r.ok());
  // Only the start is compared, since the reason that follows can vary.
  EXPECT_EQ(r.error().rfind(kCopyDatabaseFailed, 0), 0u) << r.error();
}

}  // namespace
}  // namespace quip::library
