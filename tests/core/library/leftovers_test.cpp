// Start-up removal of what a crash leaves: old part files and stored files nothing names go;
// files of memes, files a project or saved document names, files of this run and files that
// are not ours stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "library/leftovers.h"
#include "store/media_path.h"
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
  const int64_t t = now_ms() - ms_ago;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (t % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

fs::path stored(quip::test::TempLibrary& lib, const std::string& content, int64_t ms_ago = 60'000) {
  const fs::path p = media_path(lib.media_dir(), sha256_hex(content), "png");
  quip::test::write_file(p, content);
  age(p, ms_ago);
  return p;
}

TEST(Leftovers, OldPartFilesAndUnnamedStoredFilesGoTheRestStays) {
  quip::test::TempLibrary lib;
  const std::string kept_id = quip::test::add_meme(lib, quip::test::MemeSpec().with_content("a meme").with_file());
  const fs::path meme_file = media_path(lib.media_dir(), sha256_hex("a meme"), "png");
  age(meme_file, 60'000);
  const fs::path orphan = stored(lib, "nobody names me");
  const fs::path orphan_thumb = thumb_path(lib.thumbs_dir(), sha256_hex("nobody names me"));
  quip::test::write_file(orphan_thumb, "t");
  const fs::path in_project = stored(lib, "a project layer");
  const fs::path in_saved = stored(lib, "a saved copy's layer");
  const fs::path of_this_run = stored(lib, "just ingested", -5'000);
  const fs::path foreign = lib.media_dir() / "zz" / "notes.txt";
  quip::test::write_file(foreign, "mine");
  age(foreign, 60'000);
  const fs::path old_part = lib.media_dir() / "0b6c1f7e-8a50-4b8e-9d43-3b3c1e2f4a10.part";
  const fs::path old_thumb_part = lib.thumbs_dir() / "ab.x1y2.part";
  const fs::path new_part = lib.media_dir() / "ffd1c0de-0000-4000-8000-000000000000.part";
  for (const auto& p : {old_part, old_thumb_part, new_part}) quip::test::write_file(p, std::string(1000, 'p'));
  age(old_part, 60'000);
  age(old_thumb_part, 60'000);
  {
    auto lock = lib.db().lock();
    auto st = lib.db().prepare(
        "INSERT INTO projects (id, name, doc, created_at, updated_at) VALUES ('p1', 'P', ?1, 1, 1)");
    ASSERT_THAT(st, IsOk());
    st->bind(1, "{\"layers\":[{\"src\":\"" + in_project.string() + "\"}]}");
    ASSERT_THAT(st->run(), IsOk());
    auto saved = lib.db().prepare(
        "INSERT INTO projects (id, name, doc, saved_doc, created_at, updated_at) VALUES ('p2', 'Q', '{}', ?1, 1, 1)");
    ASSERT_THAT(saved, IsOk());
    saved->bind(1, "{\"layers\":[{\"src\":\"" + in_saved.string() + "\"}]}");
    ASSERT_THAT(saved->run(), IsOk());
  }

  LeftoverCount count = clean_leftovers(lib.state(), now_ms() - 1000);
  EXPECT_EQ(count.part_files, 2u);
  EXPECT_EQ(count.part_bytes, 2000u);
  EXPECT_EQ(count.orphan_files, 1u);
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

}  // namespace
}  // namespace quip::library
