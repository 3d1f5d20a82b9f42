#include "commands/memes/bootstrap_answer.h"

#include <utility>
#include <vector>

#include "commands/memes/command_support.h"
#include "store/binder_queries.h"
#include "store/meme_columns.h"
#include "store/meme_queries.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/token_vault.h"

namespace quip::app {

quip::Result<std::string> write_bootstrap_answer(quip::AppState& state, BootstrapForm form) {
  QUIP_TRY(std::vector<quip::Meme> m, quip::load_memes(*state.db, state.media_dir));
  QUIP_TRY(std::vector<quip::Binder> b, quip::load_binders(*state.db));
  QUIP_TRY(quip::SettingsMap s, quip::list_settings(*state.db));
  json obj = json::object();
  for (auto& [k, v] : s) obj[k] = std::move(v);
  if (obj.contains(quip::kIdentitySettingKey))
    obj[quip::kIdentitySettingKey] = quip::open_identity(*state.tokens, std::move(obj[quip::kIdentitySettingKey]));
  std::string rest = ",\"binders\":";
  rest += quip::write_binders_json(b);
  rest += ",\"settings\":";
  rest += compact_json(obj);
  const std::string media_dir = path_text_lossy(state.media_dir);
  rest += ",\"mediaDir\":";
  rest += compact_json(media_dir);
  rest += ",\"thumbsDir\":";
  rest += compact_json(path_text_lossy(state.thumbs_dir));
  rest += ",\"platform\":\"linux\"}";
  std::string out = "{\"memes\":";
  if (form == BootstrapForm::Columns) {
    quip::append_meme_columns(out, m, media_dir, rest.size());
  } else {
    quip::append_memes_json(out, m, rest.size());
  }
  out += rest;
  return out;
}

void BootstrapAhead::build(quip::AppState& state) {
  auto lock = state.db->lock();
  {
    // A page that asked before this worker got the lock has its answer already.
    std::lock_guard guard(mu_);
    if (asked_) return;
  }
  auto revision = state.db->revision();
  if (!revision.ok()) return;
  auto text = write_bootstrap_answer(state, BootstrapForm::Columns);
  if (!text.ok()) return;  // the page's own ask reads the library again and reports the failure
  std::lock_guard guard(mu_);
  revision_ = *revision;
  text_ = std::move(*text);
}

std::optional<std::string> BootstrapAhead::take(quip::AppState& state) {
  std::lock_guard guard(mu_);
  asked_ = true;
  if (!revision_) return std::nullopt;
  auto now = state.db->revision();
  const bool same = now.ok() && *now == *revision_;
  revision_.reset();
  std::string text = std::exchange(text_, std::string());
  if (!same) return std::nullopt;
  return text;
}

void build_bootstrap_ahead(AppHandle& app) {
  auto ahead = app.find_state<BootstrapAhead>();
  auto state = app.find_state<quip::AppState>();
  if (!ahead || !state) return;
  app.runtime().blocking().post([ahead, state] { ahead->build(*state); });
}

}  // namespace quip::app
