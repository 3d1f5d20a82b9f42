// Where the library lives and how it is opened at start-up: the application data folder,
// the pointer file library.json, the media and thumbnail folders, and the database.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "store/app_state.h"
#include "store/json.h"
#include "util/result.h"

namespace quip {

// The application's identifier, naming its data folder.
inline constexpr const char* kAppIdentifier = "meme.vintrel.app";

// $XDG_DATA_HOME/meme.vintrel.app (default ~/.local/share/meme.vintrel.app). Not created.
Result<std::filesystem::path> app_data_dir();

// The content of the pointer file library.json: the library folder for the next start.
struct Pointer {
  std::string path;
};
// The whole text of library.json: one object with the text `path` (other keys skipped).
Result<Pointer> read_pointer_text(std::string_view text);
Json pointer_to_json(const Pointer& pointer);

// The library folder named by `<app_data>/library.json` when the pointer reads as a Pointer,
// its path is absolute and that folder holds a regular file jestfolio.db; else `app_data`.
// Never fails and never reports: every problem falls back to the default.
std::filesystem::path choose_library_dir(const std::filesystem::path& app_data);

// The first half of start-up: creates the data folder, chooses the library folder, creates
// media and thumbs, opens and migrates the database, and builds AppState.
Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& app_data);
// The same with app_data_dir().
Result<std::shared_ptr<AppState>> open_app_state();

}  // namespace quip
