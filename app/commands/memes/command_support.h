// Helpers shared by the command bodies of the memes area: finding a meme's
// file, folder text for the front end, and the per-user work folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/context.h"
#include "store/app_state.h"
#include "store/records.h"
#include "util/result.h"

namespace quip::app {

// The meme with its path, looked up under the lock; "No such meme" for an unknown id.
quip::Result<quip::Meme> find_meme_file(quip::AppState& state, std::string_view id);

// A path as text, characters that are not valid UTF-8 replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

// Creates the work folder when missing, through the owner and link checks of ensure_work_dir,
// so named copies and renders can be written.
quip::Status ensure_work_folder(const quip::AppState& state);

// A JSON value as compact text, invalid UTF-8 replaced.
std::string compact_json(const json& value);

}  // namespace quip::app
