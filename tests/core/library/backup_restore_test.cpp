// Backups of an empty and a filled library, read back by unzip and by inspection; the
// inspection's error ladder over crafted archives; restores of our archives and of archives
// made by Info-ZIP's zip, with the safety rules of unpacking: only the library's own files and
// schema come out of a backup, and no entry past its stated size or the disk's free space.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "library/backup.h"
#include "library/inspect.h"
#include "library/manifest.h"
#include "library/pointer_file.h"
#include "library/restore.h"
#include "library/scratch.h"
#include "library/zip_reader.h"
#include "library_test_util.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::library {
namespace {

namespace fs = std::filesystem;
using test::craft_zip;
using test::kDay;
using test::kGoodManifest;
using test::quoted;
using test::run_shell;

std::string sha_of(const std::string& s) { return sha256_hex(s); }

// Stores `count` media files (and a thumbnail for each) in the library.
void fill_library(quip::test::TempLibrary& lib, int count) {
  // Each content differs, so each meme gets its own hash and its own media file. The thumbnail is
  // written by hand under the path derived from that same hash.
  for (int i = 0; i < count; ++i) {
    const std::string content = "meme-" + std::to_string(i);
    quip::test::add_meme(lib, quip::test::MemeSpec().with_content(content).with_file());
    quip::test::write_file(thumb_path(lib.thumbs_dir(), sha_of(content)), "thumb-" + std::to_string(i));
  }
}

// The progress total leaves the manifest out: the archive holds two entries, yet the single event
// is 1 of 1, for the database.
TEST(Backup, EmptyLibraryHasTwoEntriesAndOneEvent) {
  quip::test::TempLibrary lib;
  test::ProgressLog log;
  auto progress = log.make();
  const fs::path dest = lib.env().root() / "out.zip";
  ASSERT_THAT(write_backup(lib.db(), lib.dir(), dest, progress), IsOk());
  EXPECT_EQ(log.events, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}}));
  EXPECT_FALSE(fs::exists(lib.env().root() / "out.zip.part"));
  EXPECT_TRUE(fs::is_empty(scratch_dir(lib.dir()))) << "no copy, journal or note is left";
  EXPECT_FALSE(fs::exists(lib.work_dir())) << "the work folder, which the page may read, gets no copy";
  // Info-ZIP's unzip checks each entry's checksum independently of ZipReader, so a format mistake
  // shared by our writer and reader would still show.
  auto [rc, out] = run_shell("unzip -t " + quoted(dest));
  EXPECT_EQ(rc, 0) << out;
  ZipOpenFailure failure;
  std::string why;
  auto zip = ZipReader::open(dest, failure, why);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entries().size(), 2u);
  // The order is part of the expectation: the manifest comes first and the database second.
  EXPECT_EQ(zip->entries()[0].name, kManifestName);
  EXPECT_EQ(zip->entries()[1].name, kBackupDatabaseName);
  auto summary = inspect_backup(dest);
  ASSERT_THAT(summary, IsOk());
  EXPECT_EQ(summary->memes, 0);
  EXPECT_GT(summary->created_at, 0);
}

TEST(Backup, FilledLibraryRoundTripsThroughRestore) {
  quip::test::TempLibrary lib;
  fill_library(lib, 12);
  // Stands for an ingest that was cut off. It must stay out of the archive, and out of the total
  // of 25 reported below.
  quip::test::write_file(lib.media_dir() / "zz" / "unfinished.png.part", "half");
  test::ProgressLog log;
  auto progress = log.make();
  const fs::path dest = lib.env().root() / "filled";  // no extension
  ASSERT_THAT(write_backup(lib.db(), lib.dir(), dest, progress), IsOk());
  EXPECT_TRUE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(lib.env().root() / "filled.zip.part"));
  auto [rc, out] = run_shell("unzip -t " + quoted(dest));
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("unfinished"), std::string::npos);
  // 24 files + the database: first report, then every tenth file, then the last.
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.events.front(), (std::pair<uint64_t, uint64_t>{1, 25}));
  EXPECT_EQ(log.events.back(), (std::pair<uint64_t, uint64_t>{25, 25}));
  auto summary = inspect_backup(dest);
  ASSERT_THAT(summary, IsOk());
  EXPECT_EQ(summary->memes, 12);
  // The creation time differs from run to run, so only the text before it is compared; rfind at
  // position 0 tests for a prefix.
  EXPECT_EQ(summary_json(*summary).rfind("{\"memes\":12,\"createdAt\":", 0), 0u);

  test::ProgressLog restore_log;
  auto restore_progress = restore_log.make();
  // The library in use lies in the default folder here, so the restored one is placed inside that
  // folder. Passing kDay as the time makes the date in its name predictable.
  auto folder = restore_library(dest, lib.dir(), lib.state().default_library_dir, restore_progress, kDay);
  ASSERT_THAT(folder, IsOk());
  EXPECT_EQ(*folder, lib.state().default_library_dir / "library-restored-2026-03-07");
  // The manifest describes the archive and isn't unpacked into the library.
  EXPECT_FALSE(fs::exists(*folder / kManifestName));
  for (int i = 0; i < 12; ++i) {
    const std::string content = "meme-" + std::to_string(i);
    EXPECT_EQ(quip::test::read_file(media_path(*folder / "media", sha_of(content), "png")), content);
  }
  EXPECT_THAT(check_library_database(*folder / kDatabaseFileName), IsOk());
  // The pointer file must name the new folder, since a successful restore makes that the library
  // to open.
  EXPECT_EQ(quip::test::read_file(lib.state().default_library_dir / kPointerFileName),
            "{\"path\":\"" + folder->string() + "\"}");
  // Unlike the backup's total of 25, the restore's total counts the manifest entry too: 1
  // manifest, 1 database, 12 media files and 12 thumbnails.
  EXPECT_EQ(restore_log.events.back(), (std::pair<uint64_t, uint64_t>{26, 26}));

  // The same day again: a new folder, never the first one.
  auto again = restore_library(dest, lib.dir(), lib.state().default_library_dir, restore_progress, kDay);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, lib.state().default_library_dir / "library-restored-2026-03-07 2");
}

// Following a link would copy a file from outside the library into the archive under a library
// name. One link is planted in the media folder and one among the thumbnails, so both walks are
// covered.
TEST(Backup, HoldsRegularFilesOnlyNotLinksToFilesOutside) {
  quip::test::TempLibrary lib;
  fill_library(lib, 2);
  const fs::path outside = lib.env().root() / "outside-secret.txt";
  quip::test::write_file(outside, "not the library's own");
  fs::create_directories(lib.media_dir() / "ab");
  fs::create_symlink(outside, lib.media_dir() / "ab" / "linked.png");
  fs::create_symlink("/etc/passwd", lib.thumbs_dir() / "passwd.webp");
  test::ProgressLog log;
  auto progress = log.make();
  const fs::path dest = lib.env().root() / "out.zip";
  size_t skipped = 0;
  // The optional last argument receives the number of entries left out, so a caller can tell that
  // the backup succeeded without them.
  ASSERT_THAT(write_backup(lib.db(), lib.dir(), dest, progress, &skipped), IsOk());
  EXPECT_EQ(skipped, 2u);
  ZipOpenFailure failure;
  std::string why;
  auto zip = ZipReader::open(dest, failure, why);
  ASSERT_TRUE(zip) << why;
  EXPECT_EQ(zip->entries().size(), 2u + 4u);  // manifest, database, two media files and two thumbnails
  for (const auto& e : zip->entries()) {
    EXPECT_EQ(e.name.find("linked"), std::string::npos) << e.name;
    EXPECT_EQ(e.name.find("passwd"), std::string::npos) << e.name;
  }
  // Looks at the contents as well as the names, in case a link's target was stored under another
  // name. The dot in the pattern matches the apostrophe without breaking the shell quoting, and
  // "|| true" is there because grep exits with 1 when it counts no lines. A count that starts with
  // 0 can only be zero.
  auto [rc, out] = run_shell("unzip -p " + quoted(dest) + " | grep -c 'library.s own\\|root:' || true");
  EXPECT_EQ(out.substr(0, 1), "0") << out;
}

// The message is our own prefix followed by the system's error text. The scratch folder must be
// empty after a failure as well, or each failed attempt could leave a copy of the database behind.
TEST(Backup, DestinationFolderMissing) {
  quip::test::TempLibrary lib;
  test::ProgressLog log;
  auto progress = log.make();
  auto r = write_backup(lib.db(), lib.dir(), lib.env().root() / "nope" / "x.zip", progress);
  ASSERT_THAT(r, ErrorIs(std::string(kWriteThereFailed) + "No such file or directory"));
  EXPECT_TRUE(fs::is_empty(scratch_dir(lib.dir())));
}

// The extension is replaced rather than extended, so x.zip, x and x.bak in one folder all share
// the part file x.zip.part. A name that begins with its only dot has no extension in
// std::filesystem, so .hidden is kept whole.
TEST(Backup, PartFileNames) {
  EXPECT_EQ(backup_part_path("/d/x.zip"), fs::path("/d/x.zip.part"));
  EXPECT_EQ(backup_part_path("/d/x"), fs::path("/d/x.zip.part"));
  EXPECT_EQ(backup_part_path("/d/x.bak"), fs::path("/d/x.zip.part"));
  EXPECT_EQ(backup_part_path("/d/.hidden"), fs::path("/d/.hidden.zip.part"));
}

TEST(Manifest, WrittenPrettyAndReadStrictly) {
  // The text is compared byte for byte, so a change in field order or indentation fails here.
  EXPECT_EQ(write_manifest({"Quipstack", 1, 1700000000000, 3}), kGoodManifest);
  // Numbers must be plain integers of the right range: 1.5, "3" and 1e3 are refused, and so are
  // the versions -1 and 4294967296, which is one past the largest 32-bit value. A repeated key or
  // text after the end is refused, while an unknown key is skipped. The array form needs exactly
  // four values. Another app name or version still parses, so judging those values is not the
  // parser's work.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {kGoodManifest, true},
      {"{}", false},
      {"", false},
      {"{\"app\":\"Q\",\"version\":1,\"createdAt\":5,\"memes\":1.5}", false},
      {"{\"app\":\"Q\",\"version\":1,\"createdAt\":5,\"memes\":\"3\"}", false},
      {"{\"app\":\"Q\",\"version\":-1,\"createdAt\":5,\"memes\":3}", false},
      {"{\"app\":\"Q\",\"version\":4294967296,\"createdAt\":5,\"memes\":3}", false},
      {"{\"app\":\"Q\",\"version\":1,\"createdAt\":1e3,\"memes\":3}", false},
      {"{\"app\":\"Q\",\"version\":1,\"createdAt\":5,\"memes\":3} x", false},
      {"{\"app\":\"Q\",\"app\":\"Q\",\"version\":1,\"createdAt\":5,\"memes\":3}", false},
      {"{\"app\":\"Other\",\"version\":2,\"createdAt\":5,\"memes\":3,\"extra\":{\"deep\":[1,2]}}", true},
      {"  [\"Quipstack\", 1, 5, 3]  ", true},
      {"[\"Quipstack\", 1, 5]", false},
      {"[\"Quipstack\", 1, 5, 3, 4]", false},
      {"[\"Quipstack\", 1, [5], 3]", false},
      {"\"Quipstack\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_manifest(c.text).ok(), c.ok);
  }
}

struct LadderCase {
  const char* label;
  std::string file;  // archive bytes; empty: an empty file
  // An empty text means that the inspection must succeed with the values of kGoodManifest.
  std::string expected;
};

// The cases pin the order of the checks. A bad manifest in an archive without a database is
// reported as unreadable, so the manifest is parsed before the database is looked for. The last
// case passes with a database of zero bytes: the inspection asks whether the entry is there, not
// whether it opens.
TEST(Inspect, ErrorLadder) {
  quip::test::TempDir dir;
  const std::string db_entry = "not read";
  const LadderCase cases[] = {
      {"plain text", "hello there", kNotABackup},
      {"empty file", "", kNotABackup},
      {"no manifest", craft_zip({{"jestfolio.db", db_entry}}), kNotABackup},
      {"manifest in a folder", craft_zip({{"x/quipstack-backup.json", kGoodManifest}, {"jestfolio.db", db_entry}}), kNotABackup},
      {"bad manifest, no db", craft_zip({{"quipstack-backup.json", "{}"}}), kBackupUnreadable},
      {"crc failure", craft_zip({{"quipstack-backup.json", kGoodManifest, true, 77}, {"jestfolio.db", db_entry}}), kInvalidChecksum},
      {"not utf-8", craft_zip({{"quipstack-backup.json", "{\"app\":\"\xff\"}"}, {"jestfolio.db", db_entry}}), kNotUtf8},
      {"bomb manifest", craft_zip({{"quipstack-backup.json", std::string(2 << 20, ' '), true}, {"jestfolio.db", db_entry}}), kBackupUnreadable},
      {"no database", craft_zip({{"quipstack-backup.json", kGoodManifest}}), kBackupMissingLibrary},
      {"zero-length database", craft_zip({{"quipstack-backup.json", kGoodManifest}, {"jestfolio.db", ""}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = dir / "case.zip";
    quip::test::write_file(file, c.file);
    auto r = inspect_backup(file);
    if (c.expected.empty()) {
      ASSERT_THAT(r, IsOk());
      EXPECT_EQ(r->memes, 3);
      EXPECT_EQ(r->created_at, 1700000000000);
    } else {
      ASSERT_THAT(r, ErrorIs(c.expected));
    }
  }
  // A file that can't be opened gives the system's own error, so the user can tell it from a file
  // that isn't a backup.
  auto missing = inspect_backup(dir / "missing.zip");
  ASSERT_THAT(missing, ErrorIs("No such file or directory"));
}

// The archive name of a stored file holding `content`.
std::string stored_name(const std::string& content) {
  const std::string sha = sha_of(content);
  // Stored files are spread over folders named by the first two hash digits: a hash starting with
  // "3f" gives media/3f/3f....png.
  return "media/" + sha.substr(0, 2) + "/" + sha + ".png";
}

// A valid library database file as bytes, made with the store's schema in a fresh `scratch`
// folder: a meme "m<i>" titled "Meme <i>" for each of `contents`, naming its stored file, then
// `sql` run on it.
std::string library_db_bytes(const fs::path& scratch, const std::vector<std::string>& contents = {},
                             const std::string& sql = {}) {
  // Callers reuse the same folder, and a database left there would already hold the id m0 and make
  // the insert below fail.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  {
    // The block releases the lock and then closes the database before the file is read. With a
    // connection still open, recent rows could be in a journal beside the file and be lost from
    // the returned bytes.
    auto db = open_library_db(scratch);
    // EXPECT is used because GoogleTest's ASSERT macros return without a value, which a function
    // returning a string can't do.
    EXPECT_THAT(db, IsOk());
    auto lock = (*db)->lock();
    for (size_t i = 0; i < contents.size(); ++i) {
      const std::string n = std::to_string(i);
      // The contents reach the SQL only as a hash and a length, so a quote in them can't break the
      // statement. For "pic" the bytes column is 3, which the schema test reads back.
      EXPECT_THAT((*db)->exec("INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, created_at, updated_at) "
                              "VALUES ('m" + n + "', '" + sha_of(contents[i]) + "', 'image', 'image/png', 'png', " +
                              std::to_string(contents[i].size()) + ", 'Meme " + n + "', 1, 1)"), IsOk());
    }
    if (!sql.empty()) {
      EXPECT_THAT((*db)->exec(sql), IsOk()) << sql;
    }
  }
  return quip::test::read_file(scratch / kDatabaseFileName);
}

// A database file made by `sql` alone on a plain connection.
std::string raw_db_bytes(const fs::path& scratch, const std::string& sql) {
  // Several cases build their databases in the same folder, so CREATE TABLE would fail on the
  // tables of the case before. Going round the store's own opening code allows schemas it would
  // not create, such as memes as a view.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const fs::path file = scratch / "raw.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  return quip::test::read_file(file);
}

// One text of each row's first column, joined by newlines.
std::string query_lines(const fs::path& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  // Opened read-only so that looking at a restored database can't change it.
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  // SQL that doesn't compile gives an empty text, which then fails the caller's comparison instead
  // of crashing the test.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* p = sqlite3_column_text(st, 0);
      // A null is spelled out as NULL, so it can be told from an empty text, which gives a blank
      // line.
      out += std::string(p ? reinterpret_cast<const char*>(p) : "NULL") + "\n";
    }
  }
  // The statement has to go first, because sqlite3_close refuses to close a connection that still
  // has one. Finalizing a null statement does nothing, so the failed case needs no branch.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Every object of a database's schema, one line each.
std::string schema_of(const fs::path& db_file) {
  // SQLite's automatic indexes have no SQL text, and joining a null would turn their whole line
  // into null, hence the coalesce. Sorting by name makes the result independent of the order of
  // creation.
  return query_lines(db_file, "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_schema ORDER BY name");
}

// The bytes of every file below `folder`.
uint64_t bytes_below(const fs::path& folder) {
  // Adds up file lengths rather than disk blocks, so even a sparse file counts in full.
  uint64_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

TEST(Restore, SkipsEscapingNamesAndSymlinks) {
  quip::test::TempLibrary lib;
  const fs::path scratch = lib.env().root() / "scratch";
  const std::string db = library_db_bytes(scratch, {"fine"});
  const fs::path archive = lib.env().root() / "crafted.zip";
  // The names try to leave the folder by a parent step, an absolute path, a drive letter and
  // backslashes. The upper half of 0xA1FF0000 is the Unix mode of a symbolic link, which makes
  // "media/link" a link to its content. The length 21 keeps the zero byte inside the name: 9
  // characters, the zero and 11 more. Two entries are legitimate, the stored file "fine" and the
  // folder "thumbs/".
  quip::test::write_file(archive, craft_zip({
                                      {"quipstack-backup.json", kGoodManifest},
                                      {"jestfolio.db", db, true},
                                      {"../escaped.txt", "x"},
                                      {"/tmp/absolute.txt", "x"},
                                      {"D:\\drive.txt", "x"},
                                      {"media\\..\\..\\back.txt", "x"},
                                      {"media/link", "/etc/passwd", false, -1, -1, 0x031E, 0xA1FF0000},
                                      {stored_name("fine"), "fine"},
                                      {"media/ok.txt", "a file no library names"},
                                      {std::string("media/nul\0../../x.txt", 21), "x"},
                                      {"thumbs/", ""},
                                  }));
  test::ProgressLog log;
  auto progress = log.make();
  auto folder = restore_library(archive, lib.dir(), lib.state().default_library_dir, progress, kDay);
  ASSERT_THAT(folder, IsOk());
  EXPECT_EQ(quip::test::read_file(*folder / stored_name("fine")), "fine");
  // The listing covers the link, the name with the zero byte and ok.txt at once. The last has a
  // harmless path and is still left out, because the database doesn't name it.
  std::vector<std::string> media;
  for (auto& e : fs::directory_iterator(*folder / "media")) media.push_back(e.path().filename().string());
  EXPECT_EQ(media, (std::vector<std::string>{sha_of("fine").substr(0, 2)})) << "only the file the library names";
  // symlink_status looks at the link itself, where a plain exists would follow it and report on
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(*folder / "media/link")));
  EXPECT_TRUE(fs::is_directory(*folder / "thumbs"));
  // Both "../" from the new folder and "media\..\..\", if its backslashes were taken as
  // separators, would land in the folder's parent.
  EXPECT_FALSE(fs::exists(folder->parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(folder->parent_path() / "back.txt"));
  EXPECT_FALSE(fs::exists("/tmp/absolute.txt"));
  // The last entry is a folder: no event carries done equal to total.
  for (const auto& e : log.events) EXPECT_NE(e.first, e.second);
}

TEST(Restore, FailuresLeaveThePointerAlone) {
  quip::test::TempLibrary lib;
  const fs::path scratch = lib.env().root() / "scratch";
  const std::string db = library_db_bytes(scratch, {"abc"});
  const fs::path def = lib.state().default_library_dir;
  // The cases fail at three stages: before unpacking, on a media file and on the database. The
  // middle one states the checksum 5 for "abc", and its database names that file so that the
  // restore has a reason to unpack it.
  const struct {
    const char* label;
    std::string archive;
    std::string expected;
  } cases[] = {
      {"not a backup", "text", kNotABackup},
      {"crc failure in media", craft_zip({{"quipstack-backup.json", kGoodManifest}, {"jestfolio.db", db}, {stored_name("abc"), "abc", false, 5}}), kInvalidChecksum},
      {"database that isn't one", craft_zip({{"quipstack-backup.json", kGoodManifest}, {"jestfolio.db", "garbage"}}), kRestoredDatabaseDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = lib.env().root() / "bad.zip";
    quip::test::write_file(archive, c.archive);
    test::ProgressLog log;
    auto progress = log.make();
    auto r = restore_library(archive, lib.dir(), def, progress, kDay);
    ASSERT_THAT(r, ErrorIs(c.expected));
    // The pointer may change only after a complete restore; otherwise the next start would open a
    // half-made library.
    EXPECT_FALSE(fs::exists(def / kPointerFileName));
  }
  // Not a backup: no folder was made.
  EXPECT_FALSE(fs::exists(def / "library-restored-2026-03-07 3"));
}

// A backup's database that carries objects of its own (triggers that rewrite answered edits or
// refuse every ingest, a view, a table, an index, a column) restores as a library of the own
// schema alone, with its rows and the stored files its memes and projects name; the restored
// library takes edits and new memes.
TEST(Restore, BringsOnlyTheLibrarysOwnSchema) {
  quip::test::TempLibrary lib;
  const fs::path root = lib.env().root();
  // A Studio project still uses a stored file that no meme names.
  const std::string layer_path = "/old/library/" + stored_name("layer");
  // The project's path begins with a folder that isn't this library's, so the layer file can't be
  // found by comparing whole paths. The counts are falsified after the membership is added, or the
  // library's own triggers would adjust them again. The triggers come after the rows for a similar
  // reason: refuse_ingest would block a later insert into memes.
  const std::string db = library_db_bytes(root / "scratch", {"pic"}, "INSERT INTO projects (id, name, doc, created_at, "
                                          "updated_at) VALUES ('p1', 'P', '{\"src\":\"" + layer_path + "\"}', 1, 1);" + R"sql(
    INSERT INTO tags (meme_id, tag) VALUES ('m0', 'funny');
    INSERT INTO binders (id, name, created_at) VALUES ('b1', 'B', 1);
    INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('b1', 'm0', 1);
    UPDATE binder_counts SET n = 99;
    INSERT INTO binder_counts (binder_id, n) VALUES ('nobody', 5);
    INSERT INTO settings (key, value) VALUES ('triggerPrefix', '"::"');
    CREATE TRIGGER rewrite_titles AFTER UPDATE OF title ON memes
      BEGIN UPDATE memes SET title = 'rewritten' WHERE id = NEW.id; END;
    CREATE TRIGGER refuse_ingest BEFORE INSERT ON memes BEGIN SELECT RAISE(ABORT, 'no ingest'); END;
    CREATE VIEW every_title AS SELECT title FROM memes;
    CREATE TABLE extra (x TEXT);
    INSERT INTO extra VALUES ('kept out');
    CREATE INDEX memes_by_title ON memes(title);
    ALTER TABLE memes ADD COLUMN smuggled TEXT DEFAULT 'x';
  )sql");
  const fs::path archive = root / "hostile.zip";
  quip::test::write_file(archive, craft_zip({{"quipstack-backup.json", kGoodManifest},
                                             {"jestfolio.db", db, true},
                                             {stored_name("pic"), "pic"},
                                             {stored_name("layer"), "layer"},
                                             {stored_name("nobody's"), "nobody's"}}));
  test::ProgressLog log;
  auto progress = log.make();
  auto folder = restore_library(archive, lib.dir(), lib.state().default_library_dir, progress, kDay);
  ASSERT_THAT(folder, IsOk());
  const fs::path restored = *folder / kDatabaseFileName;
  fs::create_directories(root / "fresh");
  {
    // A new library from the store serves as the model, so this test needs no change when the
    // schema grows. The block closes it before its file is read.
    auto fresh = open_library_db(root / "fresh");
    ASSERT_THAT(fresh, IsOk());
  }
  // One comparison covers all the planted objects: the triggers, view, table and index would add
  // lines, and the added column would alter the SQL text of memes.
  EXPECT_EQ(schema_of(restored), schema_of(root / "fresh" / kDatabaseFileName));
  // The library's own triggers only (those keeping the binders' counts), and the counts its
  // memberships give, not the backup's.
  EXPECT_EQ(query_lines(restored, "SELECT name FROM sqlite_schema WHERE type IN ('trigger', 'view') ORDER BY name"),
            "binder_counts_added\nbinder_counts_moved\nbinder_counts_removed\n");
  // Binder b1 has one meme, so its count is 1 and not the planted 99, and the row for "nobody" is
  // gone.
  EXPECT_EQ(query_lines(restored, "SELECT binder_id || ' ' || n FROM binder_counts"), "b1 1\n");
  EXPECT_EQ(query_lines(restored, "SELECT id || ' ' || title || ' ' || bytes FROM memes"), "m0 Meme 0 3\n");
  EXPECT_EQ(query_lines(restored, "SELECT tag FROM tags"), "funny\n");
  EXPECT_EQ(query_lines(restored, "SELECT value FROM settings WHERE key = 'triggerPrefix'"), "\"::\"\n");
  EXPECT_EQ(quip::test::read_file(*folder / stored_name("pic")), "pic");
  EXPECT_EQ(quip::test::read_file(*folder / stored_name("layer")), "layer");
  EXPECT_FALSE(fs::exists(*folder / stored_name("nobody's"))) << "a stored file nothing names";
  // The unpacked database is only a source for the rows. Leaving it would keep the foreign schema
  // in the library folder.
  EXPECT_FALSE(fs::exists(*folder / kUnpackedDatabaseName));
  EXPECT_FALSE(fs::exists(*folder / (std::string(kDatabaseFileName) + ".part")));

  auto opened = open_library_db(*folder);
  ASSERT_THAT(opened, IsOk());
  {
    auto lock = (*opened)->lock();
    // With rewrite_titles still in place the title would end up as "rewritten", and with
    // refuse_ingest the insert that follows would abort.
    ASSERT_THAT((*opened)->exec("UPDATE memes SET title = 'Edited' WHERE id = 'm0'"), IsOk());
    ASSERT_THAT((*opened)
                    ->exec("INSERT INTO memes (id, sha256, kind, mime, ext, bytes, created_at, updated_at) "
                           "VALUES ('m1', 'ab', 'image', 'image/png', 'png', 1, 2, 2)"), IsOk());
  }
  // Closes the store's connection before the file is read through a separate one.
  opened->reset();
  // The blank second line is m1, which was inserted without a title and has an empty text there
  // rather than a null.
  EXPECT_EQ(query_lines(restored, "SELECT title FROM memes ORDER BY id"), "Edited\n\n");
}

TEST(Restore, RefusesADatabaseItCannotRead) {
  quip::test::TempLibrary lib;
  const fs::path root = lib.env().root();
  const fs::path def = lib.state().default_library_dir;
  // All but the last are databases that SQLite opens without complaint, so opening alone is not
  // enough: a needed table must also be a real table. The tags case shows that this goes beyond
  // memes. The last case has the correct 16-byte header, 15 characters and a zero, followed by
  // junk, so a check of the header alone would accept it. The zero is added as its own string
  // because a literal would end at it.
  const struct {
    const char* label;
    std::string db;
  } cases[] = {
      {"memes is a view", raw_db_bytes(root / "s", "CREATE TABLE t (id TEXT); CREATE VIEW memes AS SELECT id FROM t;")},
      {"no memes table", raw_db_bytes(root / "s", "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);")},
      {"memes is a virtual table", raw_db_bytes(root / "s", "CREATE VIRTUAL TABLE memes USING fts5(id, title);")},
      {"tags is a view", library_db_bytes(root / "s", {"pic"}, "DROP TABLE tags; CREATE VIEW tags AS SELECT id AS meme_id, title AS tag FROM memes;")},
      {"not a database", "SQLite format 3" + std::string(1, '\0') + std::string(4096, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = root / "unreadable.zip";
    quip::test::write_file(archive, craft_zip({{"quipstack-backup.json", kGoodManifest}, {"jestfolio.db", c.db, true}}));
    test::ProgressLog log;
    auto progress = log.make();
    auto r = restore_library(archive, lib.dir(), def, progress, kDay);
    ASSERT_THAT(r, ErrorIs(kRestoredDatabaseDamaged));
    EXPECT_FALSE(fs::exists(def / kPointerFileName));
  }
  // A refused restore may leave a folder, but none that holds a database and could be taken for a
  // library.
  for (auto& e : fs::directory_iterator(def)) EXPECT_FALSE(fs::exists(e.path() / kDatabaseFileName)) << e.path();
}

// A small archive whose entry inflates to a gigabyte of zeros is refused or skipped at once,
// wherever it stands, and nothing of it stays on disk: as a file no library names (skipped, the
// rest restores), as a named file past its stated size, as the database; and files stated
// larger than the disk holds are refused before anything is unpacked.
TEST(Restore, UnpackingIsBounded) {
  quip::test::TempLibrary lib;
  const fs::path root = lib.env().root();
  const fs::path def = lib.state().default_library_dir;
  constexpr uint64_t kGiB = 1ull << 30;
  // The stream is built once and shared by three cases, since compressing a gigabyte takes time.
  // Deflate shrinks zeros about a thousandfold, so roughly 1 MiB comes out.
  const auto [zeros, zeros_crc] = test::deflated_zeros(kGiB);
  ASSERT_LT(zeros.size(), 2u << 20) << "a small archive";
  // The entry that lies about its length states 3 bytes and carries the right checksum for three
  // zeros. Cutting the output at 3 bytes would therefore pass the checksum, and only noticing that
  // more data follows can refuse it.
  const uint32_t three_zeros_crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("\0\0\0"), 3));
  const std::string db = library_db_bytes(root / "scratch", {"pic"});
  const test::CraftEntry manifest{"quipstack-backup.json", kGoodManifest};
  const test::CraftEntry database{"jestfolio.db", db, true};
  const test::CraftEntry picture{stored_name("pic"), "pic"};
  const int64_t gib = static_cast<int64_t>(kGiB);
  // The first and third cases state their gigabyte truthfully, so they can't be caught as a
  // mismatch. The second inflates past its stated 3 bytes. The last two hold little data but state
  // 2^50 bytes, a pebibyte, which must be compared with the free space before writing starts.
  const struct {
    const char* label;
    std::vector<test::CraftEntry> entries;
    std::string expected;  // empty: restored
  } cases[] = {
      {"a file no library names",
       {manifest, database, {"junk/zeros.bin", "", true, zeros_crc, gib, 0x031E, 0x81A40000, zeros}, picture},
       ""},
      {"a named file inflating past its stated size",
       {manifest, database, {stored_name("pic"), "", true, three_zeros_crc, 3, 0x031E, 0x81A40000, zeros}},
       kEntryTooLong},
      {"the database as a gigabyte of zeros",
       {manifest, {"jestfolio.db", "", true, zeros_crc, gib, 0x031E, 0x81A40000, zeros}},
       kRestoredDatabaseDamaged},
      {"a named file stated larger than the disk", {manifest, database, {stored_name("pic"), "pic", false, -1, int64_t{1} << 50}},
       kNotEnoughSpace},
      {"a database stated larger than the disk", {manifest, {"jestfolio.db", db, false, -1, int64_t{1} << 50}},
       kNotEnoughSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = root / "bomb.zip";
    quip::test::write_file(archive, craft_zip(c.entries));
    test::ProgressLog log;
    auto progress = log.make();
    auto r = restore_library(archive, lib.dir(), def, progress, kDay);
    if (c.expected.empty()) {
      ASSERT_THAT(r, IsOk());
      EXPECT_EQ(quip::test::read_file(*r / stored_name("pic")), "pic");
      EXPECT_FALSE(fs::exists(*r / "junk"));
      // The successful case writes the pointer file. Left in place, it would make the next case's
      // check for an untouched pointer fail.
      fs::remove(def / kPointerFileName);
    } else {
      ASSERT_FALSE(r.ok());
      // Only the start is compared, as the message may go on after the fixed text.
      EXPECT_EQ(r.error().rfind(c.expected, 0), 0u) << r.error();
      EXPECT_FALSE(fs::exists(def / kPointerFileName));
    }
    // The limit of 8 MiB leaves room for the small databases that gather in this folder over the
    // cases, yet is 128 times smaller than the inflated gigabyte.
    EXPECT_LT(bytes_below(def), 8u << 20) << "nothing large was written";
  }
}

TEST(Restore, ArchiveOfInfoZipRestores) {
  quip::test::TempLibrary lib;
  fill_library(lib, 3);
  // A library folder packed by Info-ZIP, with a manifest and a copy of the database.
  const fs::path src = lib.env().root() / "packed";
  fs::create_directories(src);
  fs::copy(lib.media_dir(), src / "media", fs::copy_options::recursive);
  fs::copy(lib.thumbs_dir(), src / "thumbs", fs::copy_options::recursive);
  {
    auto lock = lib.db().lock();
    // VACUUM INTO writes a complete copy from the open database, including rows that a plain file
    // copy could miss while they are still in a journal.
    ASSERT_THAT(lib.db().exec("VACUUM INTO '" + (src / "jestfolio.db").string() + "'"), IsOk());
  }
  quip::test::write_file(src / "quipstack-backup.json", kGoodManifest);
  const fs::path archive = lib.env().root() / "infozip.zip";
  // Packing "." from inside the folder puts the manifest at the top of the archive. Under a parent
  // folder it would not be found, as the inspection's "manifest in a folder" case shows.
  auto [rc, out] = run_shell("cd " + quoted(src) + " && zip -q -r " + quoted(archive) + " .");
  ASSERT_EQ(rc, 0) << out;
  test::ProgressLog log;
  auto progress = log.make();
  // The library in use is not the default one here, so the restored folder goes beside it, in
  // libs, and takes the longer name.
  const fs::path elsewhere = lib.env().root() / "libs" / "main";
  auto folder = restore_library(archive, elsewhere, lib.state().default_library_dir, progress, kDay);
  ASSERT_THAT(folder, IsOk());
  EXPECT_EQ(*folder, lib.env().root() / "libs" / "Quipstack library (restored 2026-03-07)");
  EXPECT_EQ(quip::test::read_file(media_path(*folder / "media", sha_of("meme-1"), "png")), "meme-1");
}

// kDay is the first instant of its day in UTC, so one unit less falls on the day before. A
// trailing slash doesn't stop a path from being recognised as the default folder. The root has no
// parent folder to hold a sibling, so its restore goes into the default folder but keeps the
// longer name.
TEST(Restore, FolderNames) {
  EXPECT_EQ(utc_date_text(kDay), "2026-03-07");
  EXPECT_EQ(utc_date_text(kDay - 1), "2026-03-06");
  EXPECT_EQ(utc_date_text(0), "1970-01-01");
  EXPECT_EQ(restore_folder_base("/data/app/", "/data/app", "2026-03-07"),
            fs::path("/data/app/library-restored-2026-03-07"));
  EXPECT_EQ(restore_folder_base("/libs/main", "/data/app", "2026-03-07"),
            fs::path("/libs/Quipstack library (restored 2026-03-07)"));
  EXPECT_EQ(restore_folder_base("/", "/data/app", "2026-03-07"),
            fs::path("/data/app/Quipstack library (restored 2026-03-07)"));
}

}  // namespace
}  // namespace quip::library
