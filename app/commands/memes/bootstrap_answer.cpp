#include "commands/memes/bootstrap_answer.h"

#include <utility>
#include <vector>

#include "commands/memes/command_support.h"
#include "store/binder_queries.h"
#include "store/change_log.h"
#include "store/json_text.h"
#include "store/meme_columns.h"
#include "store/meme_queries.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/token_vault.h"

namespace quip::app {

namespace {

// The log keeps at most this many changed keys; beyond it older versions are answered whole.
constexpr int64_t kChangeLogRows = 100'000;
// A reload that would carry more memes than this is answered whole: the page rebuilds its list
// either way, and one pass down the table is cheaper than this many lookups.
constexpr size_t kMostChangedMemes = 20'000;

quip::Result<std::string> settings_json(quip::AppState& state) {
  QUIP_TRY(quip::SettingsMap s, quip::list_settings(*state.db));
  json obj = json::object();
  for (auto& [k, v] : s) obj[k] = std::move(v);
  if (obj.contains(quip::kIdentitySettingKey))
    obj[quip::kIdentitySettingKey] = quip::open_identity(*state.tokens, std::move(obj[quip::kIdentitySettingKey]));
  return compact_json(obj);
}

// `,"mediaDir":...,"thumbsDir":...,"platform":"linux","version":...}`: how every answer ends.
void append_ending(std::string& rest, quip::AppState& state, const std::string& version) {
  rest += ",\"mediaDir\":";
  rest += compact_json(path_text_lossy(state.media_dir));
  rest += ",\"thumbsDir\":";
  rest += compact_json(path_text_lossy(state.thumbs_dir));
  rest += ",\"platform\":\"linux\",\"version\":";
  quip::json_text::string(rest, version);
  rest += '}';
}

}  // namespace

quip::Result<std::string> write_bootstrap_answer(quip::AppState& state, BootstrapForm form) {
  QUIP_TRY(std::vector<quip::Meme> m, quip::load_memes(*state.db, state.media_dir));
  QUIP_TRY(std::vector<quip::Binder> b, quip::load_binders(*state.db));
  QUIP_TRY(std::string settings, settings_json(state));
  QUIP_TRY(std::string version, quip::current_version(*state.db));
  QUIP_CHECK(quip::trim_change_log(*state.db, kChangeLogRows));
  std::string rest = ",\"binders\":";
  rest += quip::write_binders_json(b);
  rest += ",\"settings\":";
  rest += settings;
  append_ending(rest, state, version);
  std::string out = "{\"memes\":";
  if (form == BootstrapForm::Columns) {
    quip::append_meme_columns(out, m, path_text_lossy(state.media_dir), rest.size());
  } else {
    quip::append_memes_json(out, m, rest.size());
  }
  out += rest;
  return out;
}

quip::Result<std::optional<std::string>> write_bootstrap_changes(quip::AppState& state, std::string_view since) {
  QUIP_TRY(std::optional<quip::LoggedChanges> changes, quip::changes_since(*state.db, since));
  if (!changes || changes->meme_ids.size() > kMostChangedMemes) return std::optional<std::string>();
  QUIP_TRY(quip::MemesChanged memes, quip::load_memes_by_id(*state.db, state.media_dir, changes->meme_ids));
  std::string rest = ",\"next\":[";
  for (size_t i = 0; i < memes.next.size(); ++i) {
    if (i) rest += ',';
    quip::json_text::opt_string(rest, memes.next[i]);
  }
  rest += "],\"removed\":[";
  for (size_t i = 0; i < memes.removed.size(); ++i) {
    if (i) rest += ',';
    quip::json_text::string(rest, memes.removed[i]);
  }
  rest += ']';
  if (changes->binders) {
    QUIP_TRY(std::vector<quip::Binder> b, quip::load_binders(*state.db));
    rest += ",\"binders\":";
    rest += quip::write_binders_json(b);
  }
  if (changes->settings) {
    QUIP_TRY(std::string settings, settings_json(state));
    rest += ",\"settings\":";
    rest += settings;
  }
  QUIP_TRY(std::string version, quip::current_version(*state.db));
  QUIP_CHECK(quip::trim_change_log(*state.db, kChangeLogRows));
  append_ending(rest, state, version);
  std::string out = "{\"since\":";
  quip::json_text::string(out, since);
  out += ",\"memes\":";
  quip::append_meme_columns(out, memes.memes, path_text_lossy(state.media_dir), rest.size());
  out += rest;
  return std::optional<std::string>(std::move(out));
}

void BootstrapAhead::build(quip::AppState& state) {
  auto lock = state.db->lock();
  {
    // A page that asked before this worker got the lock has its answer already.
    std::lock_guard guard(mu_);
    if (asked_) return;
  }
  auto text = write_bootstrap_answer(state, BootstrapForm::Columns);
  if (!text.ok()) return;  // the page's own ask reads the library again and reports the failure
  // Read after the answer: building it may move the change log's clock on.
  auto revision = state.db->revision();
  if (!revision.ok()) return;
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
