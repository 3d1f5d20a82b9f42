// The page's file choosers: the folder each one opens in, and filters that match a file's
// extension in either case.
#include <gtest/gtest.h>

#include <filesystem>

#include "linux/window/file_chooser.h"
#include "support/temp_dir.h"

namespace quip::shell {
namespace {

// Tests two things a file dialog depends on: its starting folder and its extension filters. The
// folder is the default path's own if that exists, then Pictures, then home, and a real temporary
// tree supplies both existing and absent folders. Filters are built from parsed JSON and put to
// GTK itself, so both the glob text and its matching are covered.
TEST(FileChooser, StartFolder) {
  test::TempDir dir;
  const auto pictures = dir / "Pictures";
  const auto backups = dir / "backups";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(backups);
  // This folder is never created, yet two cases expect it back: home is the last resort and is
  // returned without having to exist.
  const std::string home = (dir / "home").string();
  struct Case {
    const char* name;
    std::string default_path;
    std::string pictures;
    std::string want;
  };
  const Case cases[] = {
      {"an absolute default path: its folder", (backups / "old.zip").string(), pictures.string(), backups.string()},
      {"a bare name (a save dialog's offer): Pictures", "Quipstack backup.zip", pictures.string(), pictures.string()},
      {"no default path: Pictures", "", pictures.string(), pictures.string()},
      {"a default path in a folder that is gone: Pictures", (dir / "gone" / "a.png").string(), pictures.string(), pictures.string()},
      {"no Pictures folder set: home", "", "", home},
      {"a Pictures folder that does not exist: home", "a.png", (dir / "nowhere").string(), home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty table entry is passed as a null pointer, meaning no Pictures folder is set.
    EXPECT_EQ(chooser_start_folder(c.default_path, c.pictures.empty() ? nullptr : c.pictures.c_str(), home), c.want);
  }
}

TEST(FileChooser, ExtensionsMatchInEitherCase) {
  EXPECT_EQ(extension_glob("jpg"), "*.[jJ][pP][gG]");
  // A digit has no case, so it stays bare.
  EXPECT_EQ(extension_glob("MP4"), "*.[mM][pP]4");

  // The filters a dialog call asks for, as GTK applies them to file names.
  const auto args = nlohmann::json::parse(R"([{"name": "Backup", "extensions": ["zip"]},
      {"name": "Memes", "extensions": ["png", "jpg", 7, ""]}, "junk", {"extensions": ["gif"]}])");
  EXPECT_EQ(make_chooser_filter(args[2]), nullptr);
  // New filters carry a floating reference; sinking it makes the test an owner, matched by the
  // unref at the end.
  GtkFileFilter* backup = GTK_FILE_FILTER(g_object_ref_sink(make_chooser_filter(args[0])));
  GtkFileFilter* memes = GTK_FILE_FILTER(g_object_ref_sink(make_chooser_filter(args[1])));
  GtkFileFilter* unnamed = GTK_FILE_FILTER(g_object_ref_sink(make_chooser_filter(args[3])));
  EXPECT_STREQ(gtk_file_filter_get_name(backup), "Backup");
  EXPECT_STREQ(gtk_file_filter_get_name(memes), "Memes");
  EXPECT_STREQ(gtk_file_filter_get_name(unnamed), "Files");
  auto shows = [](GtkFileFilter* f, const char* name) {
    GtkFileFilterInfo info{};
    // Flags each field filled in below; GTK takes an unflagged one as absent.
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
    info.display_name = name;
    info.filename = name;
    return bool(gtk_file_filter_filter(f, &info));
  };
  struct Case {
    GtkFileFilter* filter;
    const char* file;
    bool shown;
  };
  // The glob must match the whole name, so backup.zip.part fails *.[zZ][iI][pP]. The Memes cases
  // also show that the 7 and the empty string in its list don't spoil png and jpg.
  const Case cases[] = {
      {backup, "Quipstack backup 2026-12-17.zip", true}, {backup, "BACKUP.ZIP", true}, {backup, "notes.txt", false},
      {backup, "backup.zip.part", false}, {memes, "IMG_0001.JPG", true}, {memes, "cat.Png", true},
      {memes, "cat.gif", false}, {unnamed, "a.GIF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(shows(c.filter, c.file), c.shown);
  }
  for (GtkFileFilter* f : {backup, memes, unnamed}) g_object_unref(f);
}

}  // namespace
}  // namespace quip::shell
