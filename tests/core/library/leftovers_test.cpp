// Start-up removal of what a crash leaves: old part files and stored files nothing names go;
// files of memes, files a project or saved document names, files of this run and files that
// are not ours stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "library/leftovers.h"
#include "library/scratch.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "util/clock.h"
#include "util/sha256.h"

using quip::test::IsOk;

namespace quip::library {
namespace {

namespace fs = std::filesystem;

// Sets a file's modification time `ms_ago` milliseconds into the past.
void age(const fs::path& p, int64_t ms_ago) {
  // A negative `ms_ago` gives a time in the future.
  const int64_t t = now_ms() - ms_ago;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t / 1000;
  // The milliseconds left over from whole seconds become nanoseconds: t = 1234567 gives 1234 s and
  // 567,000,000 ns.
  times[0].tv_nsec = times[1].tv_nsec = (t % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Writes a media file without a meme row, so nothing names it unless the test adds a document that
// does. The default age of a minute puts it well before the start time the tests pass.
fs::path stored(quip::test::TempLibrary& lib, const std::string& content, int64_t ms_ago = 60'000) {
  const fs::path p = media_path(lib.media_dir(), sha256_hex(content), "png");
  quip::test::write_file(p, content);
  age(p, ms_ago);
  return p;
}

// clean_leftovers takes the start of this run as its second argument. Files changed before it may
// be removed, later ones belong to this run. Each file that stays here has a different reason to
// stay, so the others are aged to rule out their youth as the reason.
TEST(Leftovers, OldPartFilesAndUnnamedStoredFilesGoTheRestStays) {
  quip::test::TempLibrary lib;
  const std::string kept_id = quip::test::add_meme(lib, quip::test::MemeSpec().with_content("a meme").with_file());
  const fs::path meme_file = media_path(lib.media_dir(), sha256_hex("a meme"), "png");
  // Made old so that only its row in memes can be what keeps it.
  age(meme_file, 60'000);
  const fs::path orphan = stored(lib, "nobody names me");
  const fs::path orphan_thumb = thumb_path(lib.thumbs_dir(), sha256_hex("nobody names me"));
  // Left with a fresh time on purpose: the thumbnail goes along with its media file, not by its
  // own age.
  quip::test::write_file(orphan_thumb, "t");
  const fs::path in_project = stored(lib, "a project layer");
  const fs::path in_saved = stored(lib, "a saved copy's layer");
  // Minus 5000 sets the time five seconds ahead, clearly after the start time, though nothing
  // names this file either.
  const fs::path of_this_run = stored(lib, "just ingested", -5'000);
  const fs::path foreign = lib.media_dir() / "zz" / "notes.txt";
  quip::test::write_file(foreign, "mine");
  // Old and named by nothing, but its name is not that of a stored file, so it must stay.
  age(foreign, 60'000);
  const fs::path old_part = lib.media_dir() / "0b6c1f7e-8a50-4b8e-9d43-3b3c1e2f4a10.part";
  const fs::path old_thumb_part = lib.thumbs_dir() / "ab.x1y2.part";
  const fs::path new_part = lib.media_dir() / "ffd1c0de-0000-4000-8000-000000000000.part";
  // All three are 1000 bytes; only the first two are aged below, so new_part counts as written by
  // this run.
  for (const auto& p : {old_part, old_thumb_part, new_part}) quip::test::write_file(p, std::string(1000, 'p'));
  age(old_part, 60'000);
  age(old_thumb_part, 60'000);
  {
    // The block releases the lock and ends both statements before the clean-up runs.
    auto lock = lib.db().lock();
    auto st = lib.db().prepare(
        "INSERT INTO projects (id, name, doc, created_at, updated_at) VALUES ('p1', 'P', ?1, 1, 1)");
    ASSERT_THAT(st, IsOk());
    st->bind(1, "{\"layers\":[{\"src\":\"" + in_project.string() + "\"}]}");
    ASSERT_THAT(st->run(), IsOk());
    // Here `doc` is empty of paths and only `saved_doc` names the file, so a search of `doc` alone
    // would remove a layer still in use.
    auto saved = lib.db().prepare(
        "INSERT INTO projects (id, name, doc, saved_doc, created_at, updated_at) VALUES ('p2', 'Q', '{}', ?1, 1, 1)");
    ASSERT_THAT(saved, IsOk());
    saved->bind(1, "{\"layers\":[{\"src\":\"" + in_saved.string() + "\"}]}");
    ASSERT_THAT(saved->run(), IsOk());
  }

  // The start time is set one second back: files aged by 60 seconds fall before it, those just
  // written fall after it.
  LeftoverCount count = clean_leftovers(lib.state(), now_ms() - 1000);
  EXPECT_EQ(count.part_files, 2u);
  // Two old part files of 1000 bytes each; new_part is not counted.
  EXPECT_EQ(count.part_bytes, 2000u);
  EXPECT_EQ(count.orphan_files, 1u);
  // 15 bytes for the one media file. Its thumbnail is removed too but adds to neither the count
  // nor the bytes.
  EXPECT_EQ(count.orphan_bytes, std::string("nobody names me").size());
  EXPECT_FALSE(fs::exists(old_part));
  EXPECT_FALSE(fs::exists(old_thumb_part));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(orphan_thumb));
  EXPECT_TRUE(fs::exists(new_part));
  EXPECT_TRUE(fs::exists(meme_file));
  EXPECT_TRUE(fs::exists(in_project));
  EXPECT_TRUE(fs::exists(of_this_run));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_EQ(lib.meme(kept_id).id, kept_id);

  // A second start finds nothing more.
  LeftoverCount again = clean_leftovers(lib.state(), now_ms() - 1000);
  EXPECT_EQ(again.part_files + again.orphan_files, 0u);
}

// What a killed backup, restore or import left besides: the scratch folder's copies and journal,
// the partial archive a backup noted, folders a restore left half-filled, and old copies in the
// work folder. Those of this run, folders a restore finished and links stay.
TEST(Leftovers, ScratchPartialArchivesHalfRestoredFoldersAndOldWorkFiles) {
  quip::test::TempLibrary lib;
  const fs::path scratch = scratch_dir(lib.dir());
  const fs::path old_copy = scratch / "backup.db.part";
  const fs::path old_journal = scratch / "backup.db.part-journal";
  // Not aged, unlike the two before it, so it stands for a copy that an import of this run is
  // using.
  const fs::path new_copy = scratch / "jestfolio-import.db";
  for (const fs::path& p : {old_copy, old_journal, new_copy}) quip::test::write_file(p, std::string(100, 'd'));
  age(old_copy, 60'000);
  age(old_journal, 60'000);
  const fs::path archive_part = lib.env().root() / "Backups" / "library.zip.part";
  quip::test::write_file(archive_part, std::string(300, 'z'));
  ASSERT_THAT(note_backup_part(lib.dir(), archive_part), IsOk());
  // Only the note is made old. The archive it names keeps a fresh time and must go all the same.
  age(scratch / "backup-part.txt", 60'000);

  const fs::path half = lib.dir() / "library-restored-2026-03-07";
  const fs::path finished = lib.dir() / "library-restored-2026-03-07 2";
  const fs::path of_this_run = lib.dir() / "library-restored-2026-03-07 3";
  // Both folders carry the unfinished marker, and only the one whose marker is aged below may go.
  // `finished` has a database and no marker.
  for (const fs::path& f : {half, of_this_run}) {
    quip::test::write_file(f / "media" / "ab" / "x.png", "x");
    ASSERT_THAT(mark_unfinished(f), IsOk());
  }
  quip::test::write_file(finished / kDatabaseFileName, "db");
  // The age of the marker decides: the media file inside was written just now and does not save
  // the folder.
  age(half / kUnfinishedMarker, 60'000);
  const fs::path link = lib.dir() / "library-restored-link";
  // The link's name has the prefix of a restored folder and it leads to one that is marked and
  // old, so following it would make it look removable.
  fs::create_directory_symlink(half, link);

  const fs::path old_work = lib.work_dir() / "aaaaaaaaaaaa" / "old.png";
  const fs::path new_work = lib.work_dir() / "bbbbbbbbbbbb" / "new.png";
  quip::test::write_file(old_work, "o");
  quip::test::write_file(new_work, "n");
  // Two days, not the minute used elsewhere; the file written just now in the other work folder
  // has to stay.
  age(old_work, 2 * 24 * 3600 * 1000LL);

  LeftoverCount count = clean_leftovers(lib.state(), now_ms() - 1000);
  EXPECT_EQ(count.scratch_files, 3u) << "the copy, its journal and the noted archive";
  // 100 for the copy, 100 for its journal and 300 for the archive. The note is removed as well but
  // not counted.
  EXPECT_EQ(count.scratch_bytes, 500u);
  EXPECT_EQ(count.unfinished_folders, 1u);
  EXPECT_EQ(count.work_files, 1u);
  EXPECT_FALSE(fs::exists(old_copy));
  EXPECT_FALSE(fs::exists(old_journal));
  EXPECT_FALSE(fs::exists(archive_part));
  EXPECT_FALSE(fs::exists(scratch / "backup-part.txt"));
  EXPECT_TRUE(fs::exists(new_copy));
  EXPECT_FALSE(fs::exists(half));
  // `exists` would follow the link to the folder just removed and report false, so the link itself
  // is tested.
  EXPECT_TRUE(fs::is_symlink(link)) << "a link is neither followed nor removed";
  EXPECT_TRUE(fs::exists(finished / kDatabaseFileName));
  EXPECT_TRUE(fs::exists(of_this_run / kUnfinishedMarker));
  EXPECT_FALSE(fs::exists(old_work));
  EXPECT_TRUE(fs::exists(new_work));
}

// The note names only a backup's own partial archive: anything else it might name stays.
TEST(Leftovers, ANoteNamesOnlyAPartialArchive) {
  quip::test::TempLibrary lib;
  // Lacks the .part ending, so a note naming it must have no effect.
  const fs::path precious = lib.env().root() / "precious.zip";
  quip::test::write_file(precious, "keep me");
  const fs::path target = lib.env().root() / "elsewhere.zip.part";
  quip::test::write_file(target, "keep me too");
  const fs::path link = lib.env().root() / "link.zip.part";
  // The link's own name ends as a partial archive's does, and so does its target's; being a link
  // is what rules it out.
  fs::create_symlink(target, link);
  for (const fs::path& named : {precious, link}) {
    SCOPED_TRACE(named);
    ASSERT_THAT(note_backup_part(lib.dir(), named), IsOk());
    // Zero means nothing was removed, which the checks after the loop confirm for both files and
    // the link.
    EXPECT_EQ(remove_noted_backup_part(lib.dir()), 0u);
  }
  EXPECT_TRUE(fs::exists(precious));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
}  // namespace quip::library
