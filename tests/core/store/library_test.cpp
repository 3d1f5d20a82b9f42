// Choosing the library folder at start-up from the pointer file.
#include <gtest/gtest.h>

#include "store/library.h"
#include "store/settings.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::IsOk;
using quip::test::IsOkAndHolds;
using ::testing::_;
using ::testing::Optional;

namespace quip {
namespace {

namespace fs = std::filesystem;

// With no pointer file, the data folder serves as both the library and the default library.
TEST(Library, FirstStartCreatesTheDataFolderAndLibrary) {
  test::IsolatedEnv env;
  auto data = app_data_dir();
  ASSERT_THAT(data, IsOk());
  EXPECT_EQ(*data, env.data_home() / "meme.vintrel.app");
  // Asking for the path must not create the folder; otherwise the checks below would not show that
  // open_app_state does.
  ASSERT_FALSE(fs::exists(*data));
  auto state = open_app_state();
  ASSERT_THAT(state, IsOk());
  EXPECT_EQ((*state)->library_dir, *data);
  EXPECT_EQ((*state)->default_library_dir, *data);
  EXPECT_TRUE(fs::is_directory(*data / "media"));
  EXPECT_TRUE(fs::is_directory(*data / "thumbs"));
  EXPECT_TRUE(fs::is_regular_file(*data / "jestfolio.db"));
  EXPECT_EQ((*state)->media_dir, *data / "media");
  EXPECT_EQ((*state)->thumbs_dir, *data / "thumbs");
  EXPECT_EQ((*state)->work_dir, env.root() / "run" / "quipstack");
  EXPECT_FALSE(fs::exists((*state)->work_dir)) << "its users create it";
}

// One pointer text and the folder it must lead to: the other library, or the data folder as the
// fallback.
struct PointerCase {
  const char* name;
  std::string text;    // {lib} stands for the other library's folder
  bool make_db;        // the other folder holds jestfolio.db
  bool uses_other;
};

TEST(Library, PointerFileRules) {
  // folder_without_db has the same text as valid, so only the absent database can turn it down. In
  // the cases after it the database is there, so the text alone is at fault; path_twice names one
  // folder both times and is still refused.
  const PointerCase cases[] = {
      {"valid", R"({"path": "{lib}"})", true, true},
      {"unknown_key_ignored", R"({"path": "{lib}", "colour": [1, {"x": 2}]})", true, true},
      {"leading_white_space", "  \n{\"path\": \"{lib}\"}  \n", true, true},
      {"folder_without_db", R"({"path": "{lib}"})", false, false},
      {"path_twice", R"({"path": "{lib}", "path": "{lib}"})", true, false},
      {"text_after_object", R"({"path": "{lib}"} x)", true, false},
      {"not_an_object", R"(["{lib}"])", true, false},
      {"path_not_text", R"({"path": 5})", true, false},
      {"no_path", R"({"other": "{lib}"})", true, false},
      {"relative_path", R"({"path": "relative/lib"})", true, false},
      {"not_json", "garbage", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedEnv env;
    test::TempDir other;
    const fs::path data = env.data_home() / "meme.vintrel.app";
    fs::create_directories(data);
    // An empty file is enough, as the choice depends on the file being there.
    if (c.make_db) test::write_file(other / "jestfolio.db", "");
    std::string text = c.text;
    // Replaces every {lib}, 5 characters long, since path_twice holds two.
    for (size_t at; (at = text.find("{lib}")) != std::string::npos;) {
      text.replace(at, 5, other.path().string());
    }
    test::write_file(data / "library.json", text);
    EXPECT_EQ(choose_library_dir(data), c.uses_other ? other.path() : data);
    EXPECT_EQ(test::read_file(data / "library.json"), text) << "the pointer is never changed";
  }
}

TEST(Library, PointerRecordIsRead) {
  auto p = read_pointer_text(" {\"path\": \"/lib\", \"other\": 1}\n");
  ASSERT_THAT(p, IsOk());
  EXPECT_EQ(p->path, "/lib");
  // Two different paths are an error; neither the first nor the last wins.
  EXPECT_FALSE(read_pointer_text("{\"path\": \"/a\", \"path\": \"/b\"}").ok());
  EXPECT_FALSE(read_pointer_text("{\"path\": \"/a\"} {}").ok());
  EXPECT_FALSE(read_pointer_text("[\"/a\"]").ok());
}

TEST(Library, PointedLibraryIsOpened) {
  test::IsolatedEnv env;
  test::TempDir other;
  const fs::path data = env.data_home() / "meme.vintrel.app";
  test::write_file(other / "jestfolio.db", "");
  test::write_file(data / "library.json", "{\"path\": \"" + other.path().string() + "\"}");
  auto state = open_app_state(data);
  ASSERT_THAT(state, IsOk());
  EXPECT_EQ((*state)->library_dir, other.path());
  // The default stays the data folder even while another library is open.
  EXPECT_EQ((*state)->default_library_dir, data);
  EXPECT_TRUE(fs::is_directory(other / "media"));
  auto lock = (*state)->db->lock();
  auto v = get_setting(*(*state)->db, "projectsMigratedAt");
  // The database began as an empty file, so a value here shows that opening set it up. Optional(_)
  // asks for a value, whatever it is; IsOk alone would accept an absent setting.
  ASSERT_THAT(v, IsOkAndHolds(Optional(_)));
}

TEST(Library, DataFolderThatCannotBeCreatedFails) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  // A regular file stands where a parent folder is needed, so creation fails whatever rights the
  // test runs with, which a permission bit would not ensure.
  auto state = open_app_state(dir / "file" / "sub");
  ASSERT_FALSE(state.ok());
  EXPECT_FALSE(state.error().empty());
}

}  // namespace
}  // namespace quip
