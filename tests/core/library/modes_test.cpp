// The library's files are the user's alone: opened fresh under an open umask (022), the library
// folder and every folder in it are 0700, and the database, its log, stored files, thumbnails
// and a backup archive are 0600.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "library/backup.h"
#include "media/ingest.h"
#include "store/library.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "support/result_matchers.h"
#include "util/files.h"
#include "util/progress_throttle.h"

namespace quip::library {
namespace {

namespace fs = std::filesystem;
using quip::test::IsOk;

// Opens an app state in an isolated environment, fills it by ingesting a picture from memory and
// one from a file, writing a thumbnail and making a backup, then compares the permission bits of
// the resulting paths with a table. The umask must be loosened before the state is opened, because
// a mask acts when a file is created and not afterwards. The table is checked while the state is
// still open, so the database's companion files are there to look at.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // Keeps the setuid, setgid and sticky bits too, so a folder that picked up setgid from its
  // parent would read as 02700 and not pass for 0700.
  return st.st_mode & 07777;
}

// Sets the umask for the scope of the object.
struct Umask {
  // umask returns the mask it replaces, so one call both sets and saves; the mask belongs to the
  // whole process.
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(LibraryModes, FoldersAndFilesAreTheUsersAlone) {
  quip::test::IsolatedEnv env;
  Umask open_umask(022);
  const fs::path data = env.data_home() / "quipstack-modes";
  auto opened = open_app_state(data);
  ASSERT_TRUE(opened.ok()) << opened.error();
  AppState& state = **opened;
  auto meme = ingest_media(*state.db, state.media_dir, quip::test::make_png(3, 3), IngestOptions{});
  ASSERT_TRUE(meme.ok()) << meme.error();
  const fs::path big = env.root() / "big.png";
  quip::test::write_file(big, quip::test::make_png(40, 40));
  auto from_file = ingest_media_file(*state.db, state.media_dir, big, IngestOptions{});
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  const fs::path thumb = thumb_path(state.thumbs_dir, meme->file.sha256);
  ASSERT_THAT(write_file_atomic(thumb, "thumb"), IsOk());
  const fs::path archive = env.root() / "backup.zip";
  ProgressThrottle progress([](uint64_t, uint64_t) {});
  ASSERT_THAT(write_backup(*state.db, state.library_dir, archive, progress), IsOk());

  struct Case {
    fs::path path;
    mode_t mode;
  };
  const fs::path db_file = data / kDatabaseFileName;
  const Case cases[] = {
      {data, 0700},
      {state.media_dir, 0700},
      {fs::path(meme->path).parent_path(), 0700},
      {state.thumbs_dir, 0700},
      {data / "scratch", 0700},
      {db_file, 0600},
      {fs::path(db_file.string() + "-wal"), 0600},
      {fs::path(db_file.string() + "-shm"), 0600},
      {meme->path, 0600},
      {from_file->path, 0600},
      {thumb, 0600},
      {archive, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // A missing path ends the test here, while a wrong mode below is recorded and the remaining
    // rows still run.
    ASSERT_TRUE(fs::exists(c.path));
    EXPECT_EQ(mode_of(c.path), c.mode);
  }
}

}  // namespace
}  // namespace quip::library
