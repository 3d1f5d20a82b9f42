// Moving the library: refusals, switching to a folder that holds a library, the copy with its
// progress, and stored paths moved into the new folder.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "library/move.h"
#include "library/pointer_file.h"
#include "library/stored_paths.h"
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

// Calls move_library on temporary libraries and judges it by its result, the progress it reported,
// the files on disk and the pointer file in the default folder. An error means the target was
// refused or unusable, true means the target already held a database and was switched to, and
// false means either a finished copy or the library's own folder. This helper reads a copied
// database through a separate read-only connection and gives the first column of the first row, or
// an empty string when there is none. The last test calls the path rewriting directly, without a
// move.
std::string query_text(const fs::path& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  // The statement goes first: sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(Move, RefusalsAndNoOps) {
  quip::test::TempLibrary lib;
  const fs::path def = lib.state().default_library_dir;
  test::ProgressLog log;
  auto progress = log.make();
  // The library folder itself (spelled with a trailing separator): nothing happens.
  auto same = move_library(lib.dir().string() + "/", lib.dir(), def, lib.db(), progress);
  ASSERT_THAT(same, IsOk());
  EXPECT_FALSE(*same);
  // Inside media or thumbs: refused even for the default folder.
  for (const char* sub : {"media/x", "thumbs"}) {
    SCOPED_TRACE(sub);
    auto r = move_library(lib.dir() / sub, lib.dir(), def, lib.db(), progress);
    ASSERT_THAT(r, ErrorIs(kPickOutside));
  }
  // Inside a library that is not at the default folder: refused, nothing created.
  const fs::path other = lib.env().root() / "Lib";
  // This library folder is not made on disk before the call, so the refusal follows from the paths
  // alone.
  auto inside = move_library(other / "sub", other, def, lib.db(), progress);
  ASSERT_THAT(inside, ErrorIs(kPickOutside));
  EXPECT_FALSE(fs::exists(other / "sub"));
  // The same log served every call so far, so neither the no-op nor the refusals reported
  // progress.
  EXPECT_TRUE(log.events.empty());
  // A target that cannot be made.
  quip::test::write_file(lib.env().root() / "file", "x");
  // A regular file stands where the parent folder would have to be, so creating the target must
  // fail.
  auto bad = move_library(lib.env().root() / "file" / "lib", lib.dir(), def, lib.db(), progress);
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 matches at the start or not at all, so this checks the opening words and
  // leaves the rest of the message free.
  EXPECT_EQ(bad.error().rfind(kCouldntUseFolder, 0), 0u) << bad.error();
}

// A target that leads into the library through a link or `..` is refused as the same path
// written plainly would be; a link that leads elsewhere is followed.
TEST(Move, TargetsResolvedBeforeTheInsideCheck) {
  quip::test::TempLibrary lib;
  quip::test::add_meme(lib, quip::test::MemeSpec().with_file());
  const fs::path root = lib.env().root();
  const fs::path def = lib.state().default_library_dir;
  const fs::path other = root / "Lib";  // a library away from the default folder
  // create_directories accepts a folder that already exists, so it does not matter what the
  // fixture has made by now.
  fs::create_directories(lib.dir() / "media");
  fs::create_directories(lib.dir() / "thumbs");
  fs::create_directories(other / "media");
  fs::create_directory_symlink(lib.dir() / "media", root / "to-media");
  fs::create_directory_symlink(lib.dir() / "thumbs", root / "to-thumbs");
  fs::create_directory_symlink(lib.dir(), root / "to-library");
  fs::create_directory_symlink(other, root / "to-other");
  // Some targets do not exist yet, so the part that does exist has to be resolved and the
  // remainder kept. For example root/to-media/ab/new becomes media/ab/new inside the library, and
  // sub/../media/x folds to media/x although sub was not made here.
  const struct {
    const char* label;
    fs::path target;
    // The folder passed as the current library. It differs between rows, while the database passed
    // is the fixture's own in each of them.
    fs::path library;
  } cases[] = {
      {"a link to media", root / "to-media", lib.dir()},
      {"a folder under a link to media", root / "to-media" / "ab" / "new", lib.dir()},
      {"a link to thumbs", root / "to-thumbs", lib.dir()},
      {"media through the library's link", root / "to-library" / "media" / "x", lib.dir()},
      {"media through ..", lib.dir() / "sub" / ".." / "media" / "x", lib.dir()},
      {"inside another library through a link", root / "to-other" / "sub", other},
      {"that library's media through a link", root / "to-other" / "media", other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ProgressLog log;
    auto progress = log.make();
    auto r = move_library(c.target, c.library, def, lib.db(), progress);
    ASSERT_THAT(r, ErrorIs(kPickOutside));
    EXPECT_TRUE(log.events.empty());
    // The pointer file decides which library is used, so a refused move must not leave one behind.
    EXPECT_FALSE(fs::exists(def / kPointerFileName));
  }
  // Had a link been followed without the check, the copy would have landed in these places inside
  // the libraries.
  EXPECT_FALSE(fs::exists(lib.dir() / "media" / kDatabaseFileName));
  EXPECT_FALSE(fs::exists(lib.dir() / "media" / "ab"));
  EXPECT_FALSE(fs::exists(other / "sub"));

  // A link to a folder outside the library is followed: the copy lands where it points.
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "to-elsewhere");
  test::ProgressLog log;
  auto progress = log.make();
  auto moved = move_library(root / "to-elsewhere", lib.dir(), def, lib.db(), progress);
  ASSERT_THAT(moved, IsOk());
  // False together with a pointer file means the library was copied; switching to a library
  // already there would give true.
  EXPECT_FALSE(*moved);
  EXPECT_TRUE(fs::is_regular_file(root / "elsewhere" / kDatabaseFileName));
  EXPECT_TRUE(fs::exists(def / kPointerFileName));
}

TEST(Move, TargetWithALibraryIsOnlySwitchedTo) {
  quip::test::TempLibrary lib;
  quip::test::add_meme(lib, quip::test::MemeSpec().with_file());
  const fs::path target = lib.env().root() / "existing";
  // A file with the database's name is enough for the target to count as holding a library.
  quip::test::write_file(target / kDatabaseFileName, "");
  test::ProgressLog log;
  auto progress = log.make();
  auto r = move_library(target, lib.dir(), lib.state().default_library_dir, lib.db(), progress);
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(*r);
  EXPECT_TRUE(log.events.empty());
  // Switching copies nothing, so the target gains no media folder and the log above stays empty.
  EXPECT_FALSE(fs::exists(target / "media"));
  // The whole text is compared, so the pointer file must hold this one member, without spaces or a
  // final line break.
  EXPECT_EQ(quip::test::read_file(lib.state().default_library_dir / kPointerFileName),
            "{\"path\":\"" + target.string() + "\"}");
}

TEST(Move, CopiesEverythingAndMovesStoredPaths) {
  quip::test::TempLibrary lib;
  std::string first_sha;
  for (int i = 0; i < 25; ++i) {
    // Each content differs, so the 25 memes have 25 digests and 25 stored files; equal contents
    // would share one path and upset the totals below.
    const std::string content = "m" + std::to_string(i);
    const std::string id = quip::test::add_meme(lib, quip::test::MemeSpec().with_content(content).with_file());
    if (i == 0) {
      first_sha = sha256_hex(content);
      const fs::path thumb = thumb_path(lib.thumbs_dir(), first_sha);
      quip::test::write_file(thumb, "t");
      // Held to the end of this block, so it covers both the thumbnail update and the project
      // insert.
      auto lock = lib.db().lock();
      auto st = lib.db().prepare("UPDATE memes SET thumb = ?2 WHERE id = ?1");
      ASSERT_THAT(st, IsOk());
      st->bind(1, id);
      st->bind(2, thumb.string());
      ASSERT_THAT(st->run(), IsOk());
      // The document names the first meme's stored file by its full path inside the JSON text,
      // which gives the move something to rewrite there as well as in the thumb column.
      const std::string doc = "{\"layers\":[{\"src\":\"" + media_path(lib.media_dir(), first_sha, "png").string() +
                              "\",\"memeId\":\"" + id + "\"}]}";
      auto pst = lib.db().prepare(
          "INSERT INTO projects (id, name, doc, created_at, updated_at) VALUES ('p1', 'P', ?1, 1, 1)");
      ASSERT_THAT(pst, IsOk());
      pst->bind(1, doc);
      ASSERT_THAT(pst->run(), IsOk());
    }
  }
  // An unfinished file among the media. It must be neither copied nor counted; counting it would
  // make the total 28.
  quip::test::write_file(lib.media_dir() / "aa" / "half.png.part", "x");
  // 25 media files + 1 thumbnail = 26 files, total 27.
  const fs::path target = lib.env().root() / "moved";
  test::ProgressLog log;
  // Turns throttling off so that the exact sequence of reports can be compared, whatever the speed
  // of the copy.
  log.unthrottled = true;
  auto progress = log.make();
  auto r = move_library(target, lib.dir(), lib.state().default_library_dir, lib.db(), progress);
  ASSERT_THAT(r, IsOk());
  EXPECT_FALSE(*r);
  // Reports come at 1, 11 and 21, in steps of ten. The next step would be 31, past the total, so
  // the end is reported separately as 27 of 27.
  EXPECT_EQ(log.events, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 27}, {11, 27}, {21, 27}, {27, 27}}));
  EXPECT_TRUE(fs::exists(target / kDatabaseFileName));
  EXPECT_FALSE(fs::exists(target / "jestfolio.db.part"));
  EXPECT_FALSE(fs::exists(target / "media" / "aa" / "half.png.part"));
  for (int i = 0; i < 25; ++i) {
    const std::string content = "m" + std::to_string(i);
    EXPECT_EQ(quip::test::read_file(media_path(target / "media", sha256_hex(content), "png")), content);
  }
  // The copy's column must name the thumbnail under the new folder, with the same digest as
  // before.
  EXPECT_EQ(query_text(target / kDatabaseFileName, "SELECT thumb FROM memes WHERE thumb IS NOT NULL"),
            thumb_path(target / "thumbs", first_sha).string());
  const std::string doc = query_text(target / kDatabaseFileName, "SELECT doc FROM projects WHERE id = 'p1'");
  EXPECT_NE(doc.find(media_path(target / "media", first_sha, "png").string()), std::string::npos) << doc;
  // Finding the new path is not enough by itself: an old path left elsewhere in the document would
  // still lead back to the former folder.
  EXPECT_EQ(doc.find(lib.media_dir().string()), std::string::npos) << doc;
  EXPECT_EQ(quip::test::read_file(lib.state().default_library_dir / kPointerFileName),
            "{\"path\":\"" + target.string() + "\"}");
  // The library in use still names its own files.
  EXPECT_EQ(lib.meme(quip::test::add_meme(lib)).path.rfind(lib.media_dir().string(), 0), 0u);
}

TEST(Move, UncopyableFileNamesItself) {
  quip::test::TempLibrary lib;
  const fs::path locked = lib.media_dir() / "ab" / "locked.png";
  quip::test::write_file(locked, "x");
  fs::permissions(locked, fs::perms::none);
  // Clearing the permission bits does not stop a privileged user such as root from reading the
  // file, so the copy would succeed and the test would have nothing to show.
  if (::access(locked.c_str(), R_OK) == 0) GTEST_SKIP() << "running with permission to read anything";
  test::ProgressLog log;
  auto progress = log.make();
  auto r = move_library(lib.env().root() / "t", lib.dir(), lib.state().default_library_dir, lib.db(), progress);
  // The message gives the path relative to the library folder, followed by the system's reason.
  ASSERT_THAT(r, ErrorIs("Couldn't copy media/ab/locked.png: Permission denied"));
  // A copy that fails part way must leave the pointer unwritten, or the next start would be
  // directed to an incomplete library.
  EXPECT_FALSE(fs::exists(lib.state().default_library_dir / kPointerFileName));
}

TEST(StoredPaths, DocumentRewriteTable) {
  // Sixty-four hexadecimal digits have the shape of a SHA-256 digest, and the folder aa repeats
  // its first two characters. The row with xyz lacks that shape and is therefore left alone.
  const std::string sha(64, 'a');
  const std::string tail = "aa/" + sha + ".png";
  const struct {
    const char* label;
    std::string doc;
    // With a folder given, paths under that folder alone are rewritten; with nullopt, an absolute
    // path of the right shape is rewritten whatever folder it names.
    std::optional<fs::path> old_lib;
    std::string expected;
  } cases[] = {
      {"known old folder", "{\"src\":\"/old/lib/media/" + tail + "\"}", fs::path("/old/lib"),
       "{\"src\":\"/new/lib/media/" + tail + "\"}"},
      {"other folder left", "{\"src\":\"/other/media/" + tail + "\"}", fs::path("/old/lib"),
       "{\"src\":\"/other/media/" + tail + "\"}"},
      {"any absolute folder", "{\"src\":\"/other/media/" + tail + "\"}", std::nullopt,
       "{\"src\":\"/new/lib/media/" + tail + "\"}"},
      {"windows escaped", "{\"src\":\"C:\\\\Old\\\\media\\\\aa\\\\" + sha + ".png\"}", std::nullopt,
       "{\"src\":\"/new/lib/media/" + tail + "\"}"},
      {"relative left", "{\"src\":\"media/" + tail + "\"}", std::nullopt, "{\"src\":\"media/" + tail + "\"}"},
      {"not a digest", "{\"src\":\"/old/lib/media/aa/xyz.png\"}", std::nullopt, "{\"src\":\"/old/lib/media/aa/xyz.png\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rewrite_document_paths(c.doc, c.old_lib, "/new/lib"), c.expected);
  }
  // Thumbnail names need no digest: x.webp is moved. Unlike the document function, this one
  // answers nullopt when there is nothing to change, as with a path outside the given folder or a
  // data URL.
  EXPECT_EQ(rewrite_thumb_path("/old/lib/thumbs/x.webp", std::nullopt, "/new"), "/new/thumbs/x.webp");
  EXPECT_EQ(rewrite_thumb_path("/old/lib/thumbs/x.webp", fs::path("/else"), "/new"), std::nullopt);
  EXPECT_EQ(rewrite_thumb_path("data:image/png;base64,xx", std::nullopt, "/new"), std::nullopt);
}

}  // namespace
}  // namespace quip::library
