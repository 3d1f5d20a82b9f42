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

quip::Result<std::string> settings_json(quip::AppState& state, quip::Db& db) {
  QUIP_TRY(quip::SettingsMap s, quip::list_settings(db));
  json obj = json::object();
  for (auto& [k, v] : s) obj[k] = std::move(v);
  if (obj.contains(quip::kIdentitySettingKey))
    obj[quip::kIdentitySettingKey] = quip::open_identity(*state.tokens, std::move(obj[quip::kIdentitySettingKey]));
  return compact_json(obj);
}

// `,"mediaDir":...,"thumbsDir":...,"platform":"linux","version":...}`: how every answer ends;
// a first screen's answer adds `"total"`, the number of memes in the whole library.
void append_ending(std::string& rest, quip::AppState& state, const std::string& version,
                   std::optional<int64_t> total = std::nullopt) {
  rest += ",\"mediaDir\":";
  rest += compact_json(path_text_lossy(state.media_dir));
  rest += ",\"thumbsDir\":";
  rest += compact_json(path_text_lossy(state.thumbs_dir));
  rest += ",\"platform\":\"linux\",\"version\":";
  quip::json_text::string(rest, version);
  if (total) {
    rest += ",\"total\":";
    rest += std::to_string(*total);
  }
  rest += '}';
}

// The answer of `m` with every binder and setting read from `db` (the main connection or a
// snapshot's), in `form`, of `version`. A whole library's list in columns comes in blocks
// (store/meme_columns.h), which the page reads one at a time as they arrive; a first screen's
// (`total` given) is one block's worth and comes as one table.
quip::Result<std::string> write_answer(quip::AppState& state, quip::Db& db, const std::vector<quip::Meme>& m,
                                       BootstrapForm form, const std::string& version, std::optional<int64_t> total) {
  QUIP_TRY(std::vector<quip::Binder> b, quip::load_binders(db));
  QUIP_TRY(std::string settings, settings_json(state, db));
  std::string rest = ",\"binders\":";
  rest += quip::write_binders_json(b);
  rest += ",\"settings\":";
  rest += settings;
  append_ending(rest, state, version, total);
  std::string out = "{\"memes\":";
  if (form == BootstrapForm::Columns && !total) {
    quip::append_meme_column_blocks(out, m, path_text_lossy(state.media_dir), quip::kColumnBlockMemes, rest.size());
  } else if (form == BootstrapForm::Columns) {
    quip::append_meme_columns(out, m, path_text_lossy(state.media_dir), rest.size());
  } else {
    quip::append_memes_json(out, m, rest.size());
  }
  out += rest;
  return out;
}

// The version an answer read now carries; the log is trimmed at each whole or first answer.
// The caller holds the lock.
quip::Result<std::string> answer_version(quip::AppState& state) {
  QUIP_TRY(std::string version, quip::current_version(*state.db));
  QUIP_CHECK(quip::trim_change_log(*state.db, kChangeLogRows));
  return version;
}

// A read-only connection of its own, in a read transaction begun while the caller holds the
// main connection's lock: it sees the library as it is at this moment, whatever is written
// afterwards. Nullopt for a library with no file (in memory), which is read under the lock.
quip::Result<std::shared_ptr<quip::Db>> open_snapshot(quip::AppState& state) {
  const std::optional<std::filesystem::path> file = state.db->file();
  if (!file) return std::shared_ptr<quip::Db>();
  QUIP_TRY(std::shared_ptr<quip::Db> reader, quip::Db::open_existing(*file, quip::Db::Access::ReadOnly));
  auto lock = reader->lock();
  // BEGIN alone takes no snapshot; the first read does.
  QUIP_CHECK(reader->exec("BEGIN; SELECT COUNT(*) FROM sqlite_master;"));
  return reader;
}

}  // namespace

quip::Result<std::string> write_bootstrap_answer(quip::AppState& state, BootstrapForm form, quip::DbRevision* revision) {
  std::shared_ptr<quip::Db> reader;
  std::string version;
  {
    auto lock = state.db->lock();
    QUIP_TRY(version, answer_version(state));
    if (revision) {
      QUIP_TRY(*revision, state.db->revision());
    }
    QUIP_TRY(reader, open_snapshot(state));
    if (!reader) {
      QUIP_TRY(std::vector<quip::Meme> m, quip::load_memes(*state.db, state.media_dir));
      return write_answer(state, *state.db, m, form, version, std::nullopt);
    }
  }
  // The library-sized read, with the main connection free for every other command meanwhile.
  auto lock = reader->lock();
  QUIP_TRY(std::vector<quip::Meme> m, quip::load_memes(*reader, state.media_dir));
  return write_answer(state, *reader, m, form, version, std::nullopt);
}

quip::Result<std::string> write_bootstrap_first(quip::AppState& state, BootstrapForm form) {
  QUIP_TRY(std::string version, answer_version(state));
  QUIP_TRY(quip::FirstMemes first, quip::load_first_memes(*state.db, state.media_dir, kFirstScreenMemes));
  return write_answer(state, *state.db, first.memes, form, version, first.total);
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
    QUIP_TRY(std::string settings, settings_json(state, *state.db));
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
  {
    auto lock = state.db->lock();
    {
      // A page that asked before this worker got the lock has its answer already.
      std::lock_guard guard(mu_);
      if (asked_) return;
      building_ = true;
    }
    // The first screen first: a few hundred memes, read in a moment under the lock.
    auto first = write_bootstrap_first(state, BootstrapForm::Columns);
    auto revision = first.ok() ? state.db->revision() : quip::Result<quip::DbRevision>(quip::error(first.error()));
    std::lock_guard guard(mu_);
    if (revision.ok()) {
      first_revision_ = *revision;
      first_ = std::move(*first);
    }
  }
  quip::DbRevision revision;
  auto text = write_bootstrap_answer(state, BootstrapForm::Columns, &revision);
  {
    std::lock_guard guard(mu_);
    building_ = false;
    // The page's own ask reads the library again and reports a failure.
    if (text.ok()) {
      revision_ = revision;
      text_ = std::move(*text);
    }
  }
  built_.notify_all();
}

std::optional<std::string> BootstrapAhead::take_first(quip::AppState& state) {
  std::lock_guard guard(mu_);
  if (!first_ || !first_revision_) return std::nullopt;
  std::optional<std::string> text = std::exchange(first_, std::nullopt);
  auto now = state.db->revision();
  if (!now.ok() || *now != *first_revision_) return std::nullopt;
  return text;
}

void BootstrapAhead::wait_while_building() {
  std::unique_lock guard(mu_);
  built_.wait(guard, [this] { return !building_; });
}

std::optional<std::string> BootstrapAhead::take(quip::AppState& state) {
  std::lock_guard guard(mu_);
  asked_ = true;
  first_.reset();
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
