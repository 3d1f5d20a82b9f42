// Titles from names, named copies and render outputs in the work folder (hostile names and
// digests stay inside it), and removing a digest's files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/ingest.h"
#include "media/media_store.h"
#include "store/media_path.h"
#include "media/remove.h"
#include "media/title.h"
#include "media/work_files.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "support/result_matchers.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip {
namespace {

namespace fs = std::filesystem;
using test::TempLibrary;

TEST(Title, FromNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://x.test/a/IMG_1234.JPG?x=1#y", "IMG 1234"},
      {"pics\\funny_cat-video.mp4", "funny cat video"},
      {"1234567890.png", ""},
      {"Image.png", ""},
      {"GIPHY.gif", ""},
      {"notes.backup", "notes.backup"},
      {".hidden", ".hidden"},
      {"https://x.test/dir/", ""},
      {"clip.jpeg", "clip"},
      {"archive.tar.gz", "archive.tar"},
      {"  many   spaces__here  .png", "many spaces here"},
      {"abc123456", "abc123456"},
      {"abcdefg123", "abcdefg123"},
      {"abcdef1234", ""},
      {"abcdefgh12", "abcdefgh12"},
      {std::string(100, 'a') + " b.png", std::string(80, 'a')},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(title_from_name(in), out);
  }
}

Meme stored_meme(TempLibrary& lib, const std::string& title) {
  IngestOptions o;
  o.title = title;
  auto m = ingest_media(lib.db(), lib.media_dir(), test::make_png(2, 2), o);
  EXPECT_THAT(m, IsOk());
  return *m;
}

TEST(WorkFiles, NamedCopyUsesSlugThenTitleThenMeme) {
  TempLibrary lib;
  Meme m = stored_meme(lib, "Hello World");
  auto copy = export_named_copy(lib.work_dir(), m);
  ASSERT_THAT(copy, IsOk());
  EXPECT_EQ(*copy, lib.work_dir() / m.file.sha256.substr(0, 12) / "hello-world.png");
  EXPECT_EQ(test::read_file(*copy), test::read_file(m.path));
  EXPECT_EQ(fs::status(lib.work_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  Meme punct = m;
  punct.slug = "";
  punct.title = "?!...";
  auto fallback = export_named_copy(lib.work_dir(), punct);
  ASSERT_THAT(fallback, IsOk());
  EXPECT_EQ(fallback->filename(), "meme.png");
}

TEST(WorkFiles, HostileSlugAndDigestStayInside) {
  TempLibrary lib;
  Meme m = stored_meme(lib, "x");
  const std::string slugs[] = {"../../etc/passwd", "/abs/path", "..", "a/../../b", "..\\..\\x",
                               std::string("nul\0byte", 8)};
  for (const auto& slug : slugs) {
    SCOPED_TRACE(slug);
    Meme h = m;
    h.slug = slug;
    auto copy = export_named_copy(lib.work_dir(), h);
    ASSERT_THAT(copy, IsOk());
    EXPECT_EQ(copy->parent_path(), lib.work_dir() / m.file.sha256.substr(0, 12));
    EXPECT_EQ(copy->filename().string().find('/'), std::string::npos);
  }
  Meme bad_digest = m;
  bad_digest.file.sha256 = "../../../../tmp/evil";
  EXPECT_FALSE(export_named_copy(lib.work_dir(), bad_digest).ok());
  Meme bad_ext = m;
  bad_ext.file.ext = "png/../../x";
  EXPECT_FALSE(export_named_copy(lib.work_dir(), bad_ext).ok());
  // Removing files under a hostile digest or extension touches nothing outside the library.
  test::TempDir outside;
  test::write_file(outside / "keep.webp", "k");
  remove_media_files(lib.media_dir(), lib.thumbs_dir(), "../../" + outside.path().string() + "/keep", "webp");
  EXPECT_TRUE(fs::exists(outside / "keep.webp"));
}

// Sets a file's (or folder's) modification time `ms_ago` milliseconds into the past.
void age(const fs::path& p, int64_t ms_ago) {
  const int64_t t = now_ms() - ms_ago;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (t % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

constexpr int64_t kMinute = 60'000;

// The clean-up of the work folder: past the age limit, then the oldest beyond the total, never
// one handed over in the last minutes, and copy folders left empty.
TEST(WorkFiles, CopiesNoHandoverNeedsAreRemoved) {
  test::IsolatedEnv env;
  const fs::path work = env.root() / "work";
  ASSERT_THAT(ensure_work_dir(work), IsOk());
  const WorkFileLimits limits{24 * 60 * kMinute, 1000, 5 * kMinute};
  struct File {
    const char* name;
    size_t size;
    int64_t ms_ago;
    bool kept;
  };
  const File files[] = {
      {"aaaaaaaaaaaa/two-days-old.png", 10, 48 * 60 * kMinute, false},
      {"bbbbbbbbbbbb/an-hour-old.png", 600, 60 * kMinute, false},
      {"cccccccccccc/half-an-hour-old.gif", 600, 30 * kMinute, false},
      {"dddddddddddd/a-minute-old.mp4", 600, kMinute, true},
      {"eeeeeeeeeeee/just-made.png", 2000, 10'000, true},
      {"link-0d8e0c52-2f0a-4bd5-9c43-1e7a8f9b0c11.mp4", 100, 3 * kMinute, true},
  };
  for (const File& f : files) {
    test::write_file(work / f.name, std::string(f.size, 'x'));
    age(work / f.name, f.ms_ago);
  }
  for (const File& f : files) {
    if (fs::path(f.name).has_parent_path()) age(work / fs::path(f.name).parent_path(), f.ms_ago);
  }
  // 3,910 bytes in all: the old one goes by age, then the oldest until the total is met or only
  // young ones are left (3,300 bytes of them stay, over the total).
  const WorkFilesPruned pruned = prune_work_files(work, now_ms(), limits);
  EXPECT_EQ(pruned.files, 3u);
  EXPECT_EQ(pruned.bytes, 1210u);
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fs::exists(work / f.name), f.kept);
    if (!f.kept) { EXPECT_FALSE(fs::exists((work / f.name).parent_path())) << "its empty folder goes too"; }
  }
  EXPECT_TRUE(fs::exists(work));
  // Nothing is left to remove.
  EXPECT_EQ(prune_work_files(work, now_ms(), limits).files, 0u);
}

TEST(WorkFiles, ACopyHandedOverAgainCountsItsAgeFromThen) {
  TempLibrary lib;
  Meme m = stored_meme(lib, "Again");
  auto copy = export_named_copy(lib.work_dir(), m);
  ASSERT_TRUE(copy.ok()) << copy.error();
  age(*copy, 48 * 60 * kMinute);
  auto again = export_named_copy(lib.work_dir(), m);
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_EQ(*again, *copy);
  EXPECT_EQ(prune_work_files(lib.work_dir(), now_ms()).files, 0u);
  EXPECT_TRUE(fs::exists(*copy));
  // Left alone for two days, it goes at the next clean-up, as at start.
  age(*copy, 48 * 60 * kMinute);
  EXPECT_EQ(prune_work_files(lib.work_dir(), now_ms(), kWorkFilesAtStart).files, 1u);
  EXPECT_FALSE(fs::exists(*copy));
}

TEST(WorkFiles, AWorkFolderOfAnotherUserIsRefusedAndLeftAlone) {
  if (::geteuid() != 0) {
    std::printf("skipped: giving a folder to another user needs root\n");
    GTEST_SKIP() << "giving a folder to another user needs root";
  }
  TempLibrary lib;
  Meme m = stored_meme(lib, "Planted");
  fs::create_directories(lib.work_dir() / "aaaaaaaaaaaa");
  test::write_file(lib.work_dir() / "aaaaaaaaaaaa" / "theirs.png", "theirs");
  age(lib.work_dir() / "aaaaaaaaaaaa" / "theirs.png", 48 * 60 * kMinute);
  ASSERT_EQ(::chown(lib.work_dir().c_str(), 4242, 4242), 0) << std::strerror(errno);
  auto copy = export_named_copy(lib.work_dir(), m);
  ASSERT_FALSE(copy.ok());
  EXPECT_NE(copy.error().find(kWorkFolderNotPrivate), std::string::npos) << copy.error();
  auto render = write_render_output(lib.work_dir(), test::make_gif(2, 2), "r");
  ASSERT_FALSE(render.ok());
  EXPECT_EQ(prune_work_files(lib.work_dir(), now_ms()).files, 0u);
  EXPECT_TRUE(fs::exists(lib.work_dir() / "aaaaaaaaaaaa" / "theirs.png"));
  EXPECT_FALSE(fs::exists(lib.work_dir() / m.file.sha256.substr(0, 12)));
}

TEST(WorkFiles, RenderOutput) {
  TempLibrary lib;
  const std::string gif = test::make_gif(3, 3);
  auto a = write_render_output(lib.work_dir(), gif, "My Render!");
  ASSERT_THAT(a, IsOk());
  EXPECT_EQ(*a, lib.work_dir() / sha256_hex(gif).substr(0, 12) / "my-render.gif");
  auto b = write_render_output(lib.work_dir(), gif, "My Render!");
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(test::read_file(*b), gif);
  auto empty_name = write_render_output(lib.work_dir(), gif, "../..");
  ASSERT_THAT(empty_name, IsOk());
  EXPECT_EQ(empty_name->filename(), "meme.gif");
  auto bad = write_render_output(lib.work_dir(), "not media", "x");
  ASSERT_THAT(bad, ErrorIs("Unrecognised render output"));
}

TEST(WorkFiles, RemoveMediaFilesAndPathFile) {
  TempLibrary lib;
  Meme m = stored_meme(lib, "x");
  test::write_file(thumb_path(lib.thumbs_dir(), m.file.sha256), "thumb");
  remove_media_files(lib.state(), m.file.sha256, m.file.ext);
  EXPECT_FALSE(fs::exists(m.path));
  EXPECT_FALSE(fs::exists(thumb_path(lib.thumbs_dir(), m.file.sha256)));
  remove_media_files(lib.state(), m.file.sha256, m.file.ext);  // missing files are passed over
  EXPECT_FALSE(remove_path_file(m.path).ok());
  test::TempDir d;
  test::write_file(d / "f", "x");
  EXPECT_THAT(remove_path_file(d / "f"), IsOk());
}

TEST(MediaPath, ShortDigestsUseTheWholeDigest) {
  EXPECT_EQ(media_path("/m", "abcdef", "png"), fs::path("/m/ab/abcdef.png"));
  EXPECT_EQ(media_path("/m", "a", "gif"), fs::path("/m/a/a.gif"));
  EXPECT_TRUE(is_safe_ext("webp"));
  EXPECT_FALSE(is_safe_ext("we.bp"));
  EXPECT_FALSE(is_safe_ext(""));
}

// A stored file is written under a part name and renamed into place: whichever step of the file
// layer fails (the write, the flush, the rename), the failure is answered with the system's
// text and nothing is left under the final name or as a part file.
TEST(MediaStore, AFailedStepLeavesNoFile) {
  const std::pair<FileStep, int> cases[] = {
      {FileStep::Write, ENOSPC}, {FileStep::Fsync, EIO}, {FileStep::Rename, EIO}};
  for (const auto& [step, error] : cases) {
    SCOPED_TRACE(static_cast<int>(step));
    TempLibrary lib;
    const std::string bytes = "picture bytes";
    const fs::path final_path = media_path(lib.media_dir(), sha256_hex(bytes), "png");
    lib.fail_file_step(step, 1, error);
    auto st = ensure_media_file(final_path, bytes);
    lib.clear_file_faults();
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find(std::strerror(error)), std::string::npos) << st.error();
    EXPECT_FALSE(fs::exists(final_path));
    for (const auto& e : fs::recursive_directory_iterator(lib.media_dir()))
      EXPECT_FALSE(e.is_regular_file()) << e.path();
    // With the layer working again the same file is stored.
    ASSERT_THAT(ensure_media_file(final_path, bytes), IsOk());
    EXPECT_EQ(test::read_file(final_path), bytes);
  }
}

}  // namespace
}  // namespace quip
