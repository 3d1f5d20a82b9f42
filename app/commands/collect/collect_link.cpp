/*
 * Resolves a link to media entries, then downloads, stores and cleans up after each in turn. One
 * stored meme is enough for success; a failure is only remembered, and the last one is returned
 * when nothing was stored.
 */
#include "commands/collect/collect_link.h"

#include "collect/resolve.h"
#include "dispatch/library_changed.h"
#include "media/ingest.h"
#include "media/title.h"
#include "store/app_state.h"
#include "util/files.h"
#include "util/text.h"

namespace quip::app {

quip::Result<std::vector<quip::Meme>> collect_link(AppHandle& app, std::string_view link,
                                                   const std::optional<std::string>& binder) {
  auto state = app.find_state<quip::AppState>();
  if (!state) return quip::error(AppHandle::missing_state_text("ingest_url"));
  QUIP_TRY(auto found, collect::resolve_media_links(link));

  std::filesystem::path scratch = state->work_dir.empty() ? quip::work_dir_path() : state->work_dir;
  std::vector<quip::Meme> stored;
  std::optional<std::string> last_message;
  size_t tried = 0;
  for (const auto& entry : found) {
    // Attempts are counted, not successes, so failed downloads use up the limit too.
    if (tried == collect::kMaxMediaPerLink) break;
    ++tried;
    auto downloaded = collect::download_media(entry.url, scratch);
    if (!downloaded.ok()) {
      last_message = downloaded.error();
      continue;
    }
    quip::IngestOptions options;
    // A title that is missing or blank gives way to one made from the final address; if that is
    // empty as well, the title stays unset.
    if (entry.title && !quip::trim(*entry.title).empty()) {
      options.title = entry.title;
    } else if (std::string t = quip::title_from_name(downloaded->final_url); !t.empty()) {
      options.title = t;
    }
    options.source = std::string(link);
    options.binder = binder;
    auto meme = quip::ingest_media_file(*state->db, state->media_dir, downloaded->file, options);
    std::error_code ec;
    // The download is removed whether or not it was stored, and the error_code keeps a failed
    // removal from throwing.
    std::filesystem::remove(downloaded->file, ec);
    if (meme.ok()) stored.push_back(std::move(*meme));
    else last_message = meme.error();
  }
  announce_library_changed(app);
  if (!stored.empty()) return stored;
  // The fallback message applies when the link resolved to no entries, since every failed attempt
  // sets last_message.
  return quip::error(last_message.value_or(collect::kNothingToSave));
}

}  // namespace quip::app
