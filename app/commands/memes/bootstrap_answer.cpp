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

// `,"binders":...,"settings":...` and the ending: what follows the meme list in every answer.
quip::Result<std::string> answer_rest(quip::AppState& state, quip::Db& db, const std::string& version,
                                      std::optional<int64_t> total) {
  QUIP_TRY(std::vector<quip::Binder> b, quip::load_binders(db));
  QUIP_TRY(std::string settings, settings_json(state, db));
  std::string rest = ",\"binders\":";
  rest += quip::write_binders_json(b);
  rest += ",\"settings\":";
  rest += settings;
  append_ending(rest, state, version, total);
  return rest;
}

// The answer of `m` with every binder and setting read from `db` (the main connection or a
// snapshot's), in `form`, of `version`: a first screen's (`total` given) or a whole list as
// records.
quip::Result<std::string> write_answer(quip::AppState& state, quip::Db& db, const std::vector<quip::Meme>& m,
                                       BootstrapForm form, const std::string& version, std::optional<int64_t> total) {
  QUIP_TRY(std::string rest, answer_rest(state, db, version, total));
  std::string out = "{\"memes\":";
  if (form == BootstrapForm::Columns) {
    quip::append_meme_columns(out, m, path_text_lossy(state.media_dir), rest.size());
  } else {
    quip::append_memes_json(out, m, rest.size());
  }
  out += rest;
  return out;
}

// The whole answer of the library in `db`, of `version`. In columns, given `parts`, the list is
// read and written a block at a time (store/meme_columns.h), each handed to `parts` as soon as it
// is written: the page reads the first blocks while the rest are read. The answer returned is
// then the text after the last block.
quip::Result<std::string> write_whole(quip::AppState& state, quip::Db& db, BootstrapForm form, const std::string& version,
                                      const AnswerPart& parts) {
  if (form == BootstrapForm::List || !parts) {
    QUIP_TRY(std::vector<quip::Meme> m, quip::load_memes(db, state.media_dir));
    QUIP_TRY(std::string rest, answer_rest(state, db, version, std::nullopt));
    std::string out = "{\"memes\":";
    if (form == BootstrapForm::List) {
      quip::append_memes_json(out, m, rest.size());
    } else {
      quip::append_meme_column_blocks(out, m, path_text_lossy(state.media_dir), quip::kColumnBlockMemes, rest.size());
    }
    out += rest;
    return out;
  }
  const std::string media = path_text_lossy(state.media_dir);
  // The text not yet handed over: the answer's head before the first block, then each block.
  std::string out = "{\"memes\":" + quip::column_blocks_head(media);
  bool first = true;
  QUIP_CHECK(quip::load_memes_in_blocks(db, state.media_dir, quip::kColumnBlockMemes, [&](std::vector<quip::Meme>& block) {
    quip::append_column_block(out, block, media, first);
    first = false;
    parts(std::exchange(out, std::string()));
    return quip::ok_status();
  }));
  QUIP_TRY(std::string rest, answer_rest(state, db, version, std::nullopt));
  out += quip::kColumnBlocksEnd;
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

// The library as it is at one moment: its version, the main connection's revision then, and a
// snapshot to read it from while other commands go on.
struct Snapshot {
  std::string version;
  quip::DbRevision revision;
  std::shared_ptr<quip::Db> reader;  // null for a library in memory, read under the main lock
};

// The caller holds the lock.
quip::Result<Snapshot> take_snapshot(quip::AppState& state) {
  Snapshot s;
  QUIP_TRY(s.version, answer_version(state));
  QUIP_TRY(s.revision, state.db->revision());
  QUIP_TRY(s.reader, open_snapshot(state));
  return s;
}

// The whole answer of the snapshot taken under `lock`, which is let go first when the snapshot
// has a connection of its own: the library-sized read leaves the main connection free.
quip::Result<std::string> write_snapshot(quip::AppState& state, std::optional<quip::DbLock>& lock, const Snapshot& snap,
                                         BootstrapForm form, const AnswerPart& parts) {
  if (!snap.reader) return write_whole(state, *state.db, form, snap.version, parts);
  lock.reset();
  auto reader_lock = snap.reader->lock();
  return write_whole(state, *snap.reader, form, snap.version, parts);
}

}  // namespace

quip::Result<std::string> write_bootstrap_answer(quip::AppState& state, BootstrapForm form, quip::DbRevision* revision,
                                                 const AnswerPart& parts) {
  std::optional<quip::DbLock> lock(state.db->lock());
  QUIP_TRY(Snapshot snap, take_snapshot(state));
  if (revision) *revision = snap.revision;
  return write_snapshot(state, lock, snap, form, parts);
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
  std::optional<quip::DbLock> lock(state.db->lock());
  {
    // A page that asked before this worker got the lock has its answer already.
    std::lock_guard guard(mu_);
    if (asked_) return;
    building_ = true;
  }
  // The first screen first: a few hundred memes, read in a moment under the lock.
  auto first = write_bootstrap_first(state, BootstrapForm::Columns);
  auto first_revision = first.ok() ? state.db->revision() : quip::Result<quip::DbRevision>(quip::error(first.error()));
  auto snap = take_snapshot(state);
  {
    std::lock_guard guard(mu_);
    if (first_revision.ok()) {
      first_revision_ = *first_revision;
      first_ = std::move(*first);
    }
    if (snap.ok()) revision_ = snap->revision;
    else building_ = false;
  }
  // An ask waits for the snapshot's revision, to tell whether the answer is still the library's.
  built_.notify_all();
  if (!snap.ok()) return;
  auto rest = write_snapshot(state, lock, *snap, BootstrapForm::Columns, [this](std::string part) {
    std::lock_guard guard(mu_);
    // Under the lock, so that the parts reach an ask in order, those kept before it first.
    if (streaming_) {
      streaming_(std::move(part));
      streamed_ = true;
    } else if (!dropped_) {
      parts_.push_back(std::move(part));
    }
  });
  {
    std::lock_guard guard(mu_);
    building_ = false;
    // The page's own ask reads the library again and reports a failure.
    if (rest.ok()) rest_ = std::move(*rest);
    else failure_ = rest.error();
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

bool BootstrapAhead::still_current(quip::AppState& state) {
  asked_ = true;
  first_.reset();
  if (!revision_) return false;
  auto now = state.db->revision();
  const bool same = now.ok() && *now == *revision_;
  revision_.reset();
  if (!same) {
    // Written since: what was built is not the library any more.
    dropped_ = true;
    parts_.clear();
    rest_.reset();
  }
  return same;
}

std::optional<std::string> BootstrapAhead::take(quip::AppState& state) {
  std::lock_guard guard(mu_);
  if (!still_current(state) || !rest_) return std::nullopt;
  std::string text;
  size_t size = rest_->size();
  for (const std::string& p : parts_) size += p.size();
  text.reserve(size);
  for (const std::string& p : parts_) text += p;
  text += *rest_;
  parts_.clear();
  rest_.reset();
  return text;
}

std::optional<quip::Result<std::string>> BootstrapAhead::stream(quip::AppState& state, const AnswerPart& parts) {
  {
    // The snapshot is taken in a moment under the database lock, which this ask does not hold.
    std::unique_lock guard(mu_);
    built_.wait(guard, [this] { return !building_ || revision_ || asked_; });
  }
  std::optional<quip::DbLock> lock(state.db->lock());
  std::unique_lock guard(mu_);
  if (!still_current(state)) return std::nullopt;
  lock.reset();  // the rest is read from the snapshot, with the main connection free
  streamed_ = !parts_.empty();
  for (std::string& p : parts_) parts(std::move(p));
  parts_.clear();
  streaming_ = parts;
  built_.wait(guard, [this] { return !building_; });
  streaming_ = nullptr;
  if (rest_) return quip::Result<std::string>(*std::exchange(rest_, std::nullopt));
  // A build that failed before any of it went reads again; one that failed after, fails the
  // answer (the page asks again).
  if (!streamed_) return std::nullopt;
  return quip::Result<std::string>(quip::error(failure_.empty() ? "The library could not be read." : failure_));
}

void build_bootstrap_ahead(AppHandle& app) {
  auto ahead = app.find_state<BootstrapAhead>();
  auto state = app.find_state<quip::AppState>();
  if (!ahead || !state) return;
  app.runtime().blocking().post([ahead, state] { ahead->build(*state); });
}

}  // namespace quip::app
