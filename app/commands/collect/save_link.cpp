// Saving a handed-over link: collecting, the page fallback, and the page recorded on the memes.
#include "commands/collect/save_link.h"

#include "commands/collect/collect_link.h"
#include "store/app_state.h"
#include "store/meme_queries.h"
#include "store/text_forms.h"
#include "util/text.h"

namespace quip::app {
namespace {

// Titles taken from a page are cut to what the front end shows on a card.
constexpr size_t kPageTitleChars = 80;

}  // namespace

quip::Result<std::vector<quip::Meme>> save_link(AppHandle& app, const LinkToSave& link,
                                                const LinkCollector& collect) {
  auto outcome = collect(app, link.url);
  if (!outcome.ok() && link.page) outcome = collect(app, *link.page);
  if (!outcome.ok()) return outcome;
  std::vector<quip::Meme> memes = std::move(*outcome);
  if (!link.page) return memes;

  QUIP_TRY(auto state, app.state<quip::AppState>("save_link"));
  const std::string title = link.title ? quip::take_chars(quip::trim(*link.title), kPageTitleChars) : std::string();
  auto lock = state->db->lock();
  // The memes are stored by now: a failure to record the page or its title on one of them is
  // passed over (that meme keeps what it had), so the save is reported as the success it is.
  for (quip::Meme& m : memes) {
    if (quip::set_meme_source(*state->db, m.id, *link.page).ok()) m.source_url = *link.page;
    if (!title.empty() && m.title.empty()) {
      quip::MemePatch patch;
      patch.title = title;
      if (quip::patch_meme(*state->db, m.id, patch, false).ok()) m.title = title;
    }
  }
  return memes;
}

quip::Result<std::vector<quip::Meme>> save_link(AppHandle& app, const LinkToSave& link) {
  return save_link(app, link, [](AppHandle& a, std::string_view l) { return collect_link(a, l, std::nullopt); });
}

}  // namespace quip::app
