// The Jestfolio import over a fixture library made here: its schema, a write-ahead log holding
// rows not yet checkpointed, a missing media file, a thumbnail name clash and project documents
// naming the old media folder; imported twice (the second time only the stamp changes).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "library/jestfolio_import.h"
#include "library/scratch.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "store/settings.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::library {
namespace {

namespace fs = std::filesystem;

// Each fixture test fills a second library through raw SQL, runs import_jestfolio against a
// temporary library and checks the counts, the rows and the files on both sides. SetUp lets
// open_library_db create the tables, then opens a plain SQLite connection that OldLibrary holds
// and closes. Rows written through it stay in the write-ahead log, so the import has to read the
// log as well as the database file. The import gets no path to the old folder: it is found beside
// the default library folder, which is why SetUp builds it there.
struct OldLibrary {
  fs::path dir;
  sqlite3* conn = nullptr;  // held open so the log is not checkpointed away
  ~OldLibrary() {
    if (conn) sqlite3_close(conn);
  }
  void exec(const std::string& sql) {
    char* err = nullptr;
    // A failed ASSERT returns from this function only; the calling test goes on with its next
    // statement.
    ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << sql;
  }
  // `thumb` is pasted in as SQL, so a path must bring its own quotes while NULL goes in bare.
  // `title` is quoted here and not escaped, so it must hold no apostrophe. With `write_file` false
  // the row names a digest whose file does not exist.
  void add_meme(const std::string& id, const std::string& content, int64_t created, const std::string& title,
                const std::string& thumb = "NULL", bool write_file = true) {
    const std::string sha = sha256_hex(content);
    if (write_file) quip::test::write_file(media_path(dir / "media", sha, "png"), content);
    exec("INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, slug, favorite, use_count, thumb, "
         "created_at, updated_at) VALUES ('" + id + "', '" + sha + "', 'image', 'image/png', 'png', " +
         std::to_string(content.size()) + ", '" + title + "', '', 1, 4, " + thumb + ", " +
         std::to_string(created) + ", " + std::to_string(created) + ")");
  }
};

class JestfolioImport : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so `old` closes its connection before the temporary
  // library is torn down.
  quip::test::TempLibrary lib;
  OldLibrary old;

  void SetUp() override {
    old.dir = lib.state().default_library_dir.parent_path() / kJestfolioIdentifier;
    fs::create_directories(old.dir);
    {
      // The block ends this handle's life before the raw connection below is opened.
      auto made = open_library_db(old.dir);  // Jestfolio's tables are named as ours
      ASSERT_THAT(made, IsOk());
    }
    ASSERT_EQ(sqlite3_open(path_text(old.dir / kDatabaseFileName).c_str(), &old.conn), SQLITE_OK);
    // With automatic checkpoints off, rows added by the tests stay in the -wal file for as long as
    // the connection is open. A copy of the main database file alone would miss them.
    old.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  }
  static std::string path_text(const fs::path& p) { return p.string(); }
};

TEST_F(JestfolioImport, MergesAndSecondImportOnlyStamps) {
  // Here: a meme with the digest of Jestfolio's "dup", and a binder named "funny".
  const std::string here = quip::test::add_meme(lib, quip::test::MemeSpec().with_content("dup").with_title(""));
  // Position 4 is the highest here, so a binder the import adds should land at 5, whatever
  // position it had in the old library.
  quip::test::add_binder(lib, quip::test::BinderSpec().named("funny").at_position(4));
  const std::string clash_name = "clash.webp";
  quip::test::write_file(lib.thumbs_dir() / clash_name, "ours");
  quip::test::write_file(old.dir / "thumbs" / clash_name, "theirs");

  old.add_meme("j-new", "new content", 1, "New one");
  old.add_meme("j-dup", "dup", 2, "Old title");
  old.add_meme("j-missing", "no file", 3, "Gone", "NULL", false);
  // The old thumbnail shares its file name with one already here but has other content, so copying
  // it over blindly would show.
  old.add_meme("j-thumb", "thumbed", 4, "T", "'" + path_text(old.dir / "thumbs" / clash_name) + "'");
  old.exec("INSERT INTO tags (meme_id, tag) VALUES ('j-new', 'cat'), ('j-dup', 'dog'), ('j-missing', 'x')");
  old.exec("INSERT INTO binders (id, name, emoji, position, created_at) VALUES "
           "('jb1', 'FUNNY', '', 0, 1), ('jb2', 'Fresh', '', 1, 2)");
  old.exec("INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES "
           "('jb1', 'j-new', 5), ('jb2', 'j-dup', 6), ('jb2', 'j-missing', 7)");
  const std::string old_media = (old.dir / "media").string();
  // Three things to look for after the import: a path under the old media folder, a meme id in the
  // compact form `"memeId":"j-dup"`, and the same id after a space, which must stay as it is.
  const std::string doc = "{\"src\":\"" + old_media + "/aa/x.png\",\"memeId\":\"j-dup\",\"other\":\"memeId\": \"j-dup\"}";
  old.exec("INSERT INTO projects (id, name, doc, created_at, updated_at) VALUES ('jp1', 'Proj', '" + doc + "', 1, 2)");
  // Guards the premise of the test: without a log file the rows would already be in the main
  // database file.
  ASSERT_TRUE(fs::exists(old.dir / "jestfolio.db-wal"));

  auto first = import_jestfolio(lib.state(), lib.state().default_library_dir);
  ASSERT_THAT(first, IsOk());
  // Added are j-new and j-thumb; j-dup is merged by its digest; j-missing counts as neither
  // because its file is absent. Only "Fresh" is a new binder, since "FUNNY" matches "funny"
  // without regard to case.
  EXPECT_EQ(import_counts_json(*first), "{\"added\":2,\"merged\":1,\"binders\":1,\"projects\":1}");

  EXPECT_EQ(quip::test::read_file(media_path(lib.media_dir(), sha256_hex("new content"), "png")), "new content");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes WHERE id = 'j-missing'"), 0);
  // A merged meme keeps the id it has here, so tags, memberships and documents that named j-dup
  // must now point to `here`.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes WHERE id = 'j-dup'"), 0);
  const Meme merged = lib.meme(here);
  EXPECT_EQ(merged.title, "Old title");
  EXPECT_TRUE(merged.favorite);
  EXPECT_EQ(merged.tags, (std::vector<std::string>{"dog"}));
  EXPECT_EQ(quip::test::read_file(lib.thumbs_dir() / clash_name), "ours");
  EXPECT_EQ(lib.meme("j-thumb").thumb, (lib.thumbs_dir() / clash_name).string());
  // The membership of old binder jb1 moved to the binder of that name already here.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM binder_memes bm JOIN binders b ON b.id = bm.binder_id "
                       "WHERE b.name = 'funny' AND bm.meme_id = 'j-new'"), 1);
  EXPECT_EQ(lib.scalar("SELECT position FROM binders WHERE id = 'jb2'"), 5);
  {
    // The lock and the statement end with this block; the second import below needs the lock to
    // write.
    auto lock = lib.db().lock();
    auto st = lib.db().prepare("SELECT doc FROM projects WHERE id = 'jp1'");
    ASSERT_THAT(st, IsOk());
    ASSERT_TRUE(*st->step());
    const std::string got = *st->text(0);
    // Only the folder prefix changes: the `/aa/x.png` after it is kept.
    EXPECT_NE(got.find(lib.media_dir().string() + "/aa/x.png"), std::string::npos) << got;
    EXPECT_NE(got.find("\"memeId\":\"" + here + "\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"memeId\": \"j-dup\""), std::string::npos) << got;
  }
  EXPECT_TRUE(fs::is_empty(scratch_dir(lib.dir()))) << "no copy, part file or journal is left";
  EXPECT_FALSE(fs::exists(lib.work_dir())) << "the work folder, which the page may read, gets no copy";
  auto status = jestfolio_status_json(lib.state(), lib.state().default_library_dir);
  ASSERT_THAT(status, IsOk());
  // `rfind` with position 0 tests for a prefix. Together with the check that no "null" appears, it
  // shows that importedAt now holds a value.
  EXPECT_EQ(status->rfind("{\"found\":true,\"importedAt\":", 0), 0u) << *status;
  EXPECT_EQ(status->find("null"), std::string::npos);

  const int64_t memes = lib.scalar("SELECT COUNT(*) FROM memes");
  auto second = import_jestfolio(lib.state(), lib.state().default_library_dir);
  ASSERT_THAT(second, IsOk());
  // j-dup is merged once more, as its id was never stored here. j-new and j-thumb are already
  // present under their own ids and count as neither added nor merged.
  EXPECT_EQ(import_counts_json(*second), "{\"added\":0,\"merged\":1,\"binders\":0,\"projects\":0}");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM memes"), memes);
}

TEST_F(JestfolioImport, SharedBinderMembershipsWaitToBePushed) {
  // The binder has the same id and name in both libraries, so the old membership lands in a binder
  // that is shared here. Its `synced` must be 0, which marks the row as still to be pushed.
  quip::test::add_binder(lib, quip::test::BinderSpec().with_id("shared1").named("Team").as_shared());
  old.add_meme("j1", "a", 1, "A");
  old.exec("INSERT INTO binders (id, name, emoji, position, created_at) VALUES ('shared1', 'Team', '', 0, 1)");
  old.exec("INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('shared1', 'j1', 5)");
  auto r = import_jestfolio(lib.state(), lib.state().default_library_dir);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(lib.scalar("SELECT synced FROM binder_memes WHERE binder_id = 'shared1' AND meme_id = 'j1'"), 0);
}

TEST_F(JestfolioImport, UnsafeDigestIsSkipped) {
  // The path resolves to evil.png beside the old library folder, outside its media folder. The row
  // below has a digest made of steps upward; the import must pass over it and still succeed.
  quip::test::write_file(old.dir / "media" / ".." / ".." / "evil.png", "x");
  old.exec("INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, slug, created_at, updated_at) "
           "VALUES ('bad', '../../evil', 'image', 'image/png', 'png', 1, '', '', 1, 1)");
  auto r = import_jestfolio(lib.state(), lib.state().default_library_dir);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->added, 0u);
}

// An import killed midway leaves its copies and the attached database's journal; the next
// import starts by removing them, and a failed one removes its own.
TEST_F(JestfolioImport, WhatAKilledImportLeftIsRemovedByTheNext) {
  old.add_meme("j1", "a", 1, "A");
  const fs::path scratch = scratch_dir(lib.dir());
  // Covers the database copy, its log, its part file and the journal, all built on kScratchName.
  for (const char* s : {"", "-wal", ".part", "-journal"})
    quip::test::write_file(scratch / (std::string(kScratchName) + s), "left by a killed import");
  auto r = import_jestfolio(lib.state(), lib.state().default_library_dir);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fs::is_empty(scratch));

  // The connection must be closed before its file is replaced, and set to null so that the
  // destructor does not close it a second time.
  sqlite3_close(old.conn);
  old.conn = nullptr;
  // Closing the last connection normally removes these files; if one is still there, it must not
  // be paired with the new content. Removing an absent file is no error.
  for (const char* s : {"-wal", "-shm"}) fs::remove(old.dir / (std::string(kDatabaseFileName) + s));
  // The file still exists, so the import starts, but 4096 bytes of 'x' have no SQLite header and
  // it fails partway.
  quip::test::write_file(old.dir / kDatabaseFileName, std::string(4096, 'x'));
  auto failed = import_jestfolio(lib.state(), lib.state().default_library_dir);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(fs::is_empty(scratch)) << failed.error();
}

// The copies are made without the library's lock: an import waits for the lock another command
// holds only once its files are in, and then writes its rows.
TEST_F(JestfolioImport, CopiesItsFilesWithoutTheLibrarysLock) {
  old.add_meme("j1", "first", 1, "One");
  old.add_meme("j2", "second", 2, "Two");
  const fs::path copied = media_path(lib.media_dir(), sha256_hex("second"), "png");
  // Declared outside the block on purpose. The destructor of a future from std::async waits for
  // its task, so one destroyed while `held` still exists would wait for an import that is itself
  // waiting for the lock.
  std::future<Result<ImportCounts>> imported;
  {
    auto held = lib.db().lock();  // another command's, for as long as the files take
    // The async policy forces a thread of its own; a deferred task would not start before `get`,
    // and no file would appear.
    imported = std::async(std::launch::async, [&] { return import_jestfolio(lib.state(), lib.state().default_library_dir); });
    bool in = false;
    // Waits up to 6000 times 10 ms, about a minute, and stops as soon as both files are in.
    for (int i = 0; i < 6000 && !in; ++i) {
      in = fs::exists(copied) && fs::exists(media_path(lib.media_dir(), sha256_hex("first"), "png"));
      if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(in) << "the files were not copied while the lock was held elsewhere";
    // A zero wait only polls: timeout means the import has not returned, though both files are
    // already copied.
    EXPECT_EQ(imported.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the rows wait for the lock";
  }
  auto r = imported.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->added, 2u);
  EXPECT_EQ(quip::test::read_file(copied), "second");
}

// Uses no fixture, because JestfolioImport's SetUp would create the very database that must be
// absent here. Status reports nothing found, and the import fails with kNoJestfolio without
// leaving a copy in the scratch folder.
TEST(JestfolioAbsent, NothingToImport) {
  quip::test::TempLibrary lib;
  const fs::path folder = lib.state().default_library_dir.parent_path() / kJestfolioIdentifier;
  fs::create_directories(folder / kDatabaseFileName);  // a folder of that name does not count
  auto status = jestfolio_status_json(lib.state(), lib.state().default_library_dir);
  ASSERT_THAT(status, IsOk());
  EXPECT_EQ(*status, "{\"found\":false,\"importedAt\":null}");
  auto r = import_jestfolio(lib.state(), lib.state().default_library_dir);
  ASSERT_THAT(r, ErrorIs(kNoJestfolio));
  EXPECT_FALSE(fs::exists(scratch_dir(lib.dir()) / kScratchName));
}

}  // namespace
}  // namespace quip::library
