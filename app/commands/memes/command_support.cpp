// Shared helpers of the command bodies.
#include "commands/memes/command_support.h"

#include <sys/stat.h>

#include "store/meme_queries.h"
#include "util/files.h"
#include "util/text.h"

namespace quip::app {

// The lock ends on return, so the caller holds a copy of the record and does its file work without
// keeping other commands waiting.
quip::Result<quip::Meme> find_meme_file(quip::AppState& state, std::string_view id) {
  auto lock = state.db->lock();
  QUIP_TRY(std::optional<quip::Meme> meme, quip::load_meme(*state.db, state.media_dir, id));
  if (!meme) return quip::error("No such meme");
  return std::move(*meme);
}

std::string path_text_lossy(const std::filesystem::path& path) { return quip::to_valid_utf8(path.native()); }

// Only the failure is passed on: callers build their own paths from `work_dir`.
quip::Status ensure_work_folder(const quip::AppState& state) {
  auto made = quip::ensure_work_dir(state.work_dir);
  if (!made.ok()) return std::move(made).take_error();
  return quip::ok_status();
}

// The default error handler would throw on invalid UTF-8.
std::string compact_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace quip::app
