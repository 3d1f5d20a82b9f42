// The connection's change log (see change_log.h).
#include "store/change_log.h"

#include <charconv>

namespace quip {

namespace {

// The clock: `epoch` is drawn once per connection, `n` is the reading every change is logged
// under, `floor` the oldest reading the log still covers. A version hands out `n - 1` when
// nothing was logged under `n` yet, else `n` (and moves the clock on), so that asking twice
// with nothing written in between gives the same version and the same answer.
//
// The log keeps one row a key (kind 'm' meme, 'b' binder, 's' setting) with the reading of its
// latest change, put in by a delete and an insert: an INSERT OR REPLACE in a trigger would take
// the conflict rule of the statement that fired it (an INSERT OR IGNORE of a membership would
// keep the old reading); a meme's row stays when the meme is deleted (the answer then says removed).
// A membership is logged for its meme and for its binder, whose count it changes; so are the
// tags of a meme. Only the columns the records carry are watched: the own-library counter the
// sync triggers raise is not a change of the meme the page sees.
constexpr const char* kChangeLog = R"sql(
CREATE TEMP TABLE IF NOT EXISTS change_clock (
  one INTEGER PRIMARY KEY CHECK (one = 1), epoch INTEGER NOT NULL, n INTEGER NOT NULL,
  floor INTEGER NOT NULL);
INSERT OR IGNORE INTO temp.change_clock (one, epoch, n, floor) VALUES (1, abs(random() / 2), 1, 0);
CREATE TEMP TABLE IF NOT EXISTS change_log (
  kind TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (kind, id));
CREATE INDEX IF NOT EXISTS temp.change_log_seq ON change_log(seq);
-- The ids of the memes a reload reads (load_memes_by_id), filled and emptied under the lock.
CREATE TEMP TABLE IF NOT EXISTS wanted_memes (id TEXT PRIMARY KEY);
CREATE TEMP TRIGGER IF NOT EXISTS change_meme_inserted AFTER INSERT ON main.memes
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = NEW.id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', NEW.id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_meme_updated
AFTER UPDATE OF id, sha256, kind, mime, ext, bytes, width, height, title, slug, source_url,
  template, parent_id, favorite, use_count, last_used_at, owner_id, owner_name, thumb, dirty,
  created_at, updated_at, found_text, suggestion, described_at ON main.memes
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = OLD.id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', OLD.id, n FROM temp.change_clock;
  DELETE FROM change_log WHERE kind = 'm' AND id = NEW.id AND NEW.id IS NOT OLD.id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', NEW.id, n FROM temp.change_clock
    WHERE NEW.id IS NOT OLD.id;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_meme_deleted AFTER DELETE ON main.memes
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = OLD.id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', OLD.id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_tag_inserted AFTER INSERT ON main.tags
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = NEW.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', NEW.meme_id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_tag_updated AFTER UPDATE ON main.tags
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = OLD.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', OLD.meme_id, n FROM temp.change_clock;
  DELETE FROM change_log WHERE kind = 'm' AND id = NEW.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', NEW.meme_id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_tag_deleted AFTER DELETE ON main.tags
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = OLD.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', OLD.meme_id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_member_inserted AFTER INSERT ON main.binder_memes
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = NEW.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', NEW.meme_id, n FROM temp.change_clock;
  DELETE FROM change_log WHERE kind = 'b' AND id = NEW.binder_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'b', NEW.binder_id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_member_updated
AFTER UPDATE OF binder_id, meme_id ON main.binder_memes
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = OLD.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', OLD.meme_id, n FROM temp.change_clock;
  DELETE FROM change_log WHERE kind = 'm' AND id = NEW.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', NEW.meme_id, n FROM temp.change_clock;
  DELETE FROM change_log WHERE kind = 'b' AND id = OLD.binder_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'b', OLD.binder_id, n FROM temp.change_clock;
  DELETE FROM change_log WHERE kind = 'b' AND id = NEW.binder_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'b', NEW.binder_id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_member_deleted AFTER DELETE ON main.binder_memes
BEGIN
  DELETE FROM change_log WHERE kind = 'm' AND id = OLD.meme_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'm', OLD.meme_id, n FROM temp.change_clock;
  DELETE FROM change_log WHERE kind = 'b' AND id = OLD.binder_id;
  INSERT INTO change_log (kind, id, seq) SELECT 'b', OLD.binder_id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_binder_inserted AFTER INSERT ON main.binders
BEGIN
  DELETE FROM change_log WHERE kind = 'b' AND id = NEW.id;
  INSERT INTO change_log (kind, id, seq) SELECT 'b', NEW.id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_binder_updated
AFTER UPDATE OF id, name, emoji, shared, owner_id, invite_code, members, cursor, position,
  created_at ON main.binders
BEGIN
  DELETE FROM change_log WHERE kind = 'b' AND id = NEW.id;
  INSERT INTO change_log (kind, id, seq) SELECT 'b', NEW.id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_binder_deleted AFTER DELETE ON main.binders
BEGIN
  DELETE FROM change_log WHERE kind = 'b' AND id = OLD.id;
  INSERT INTO change_log (kind, id, seq) SELECT 'b', OLD.id, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_setting_inserted AFTER INSERT ON main.settings
BEGIN
  DELETE FROM change_log WHERE kind = 's' AND id = NEW.key;
  INSERT INTO change_log (kind, id, seq) SELECT 's', NEW.key, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_setting_updated AFTER UPDATE ON main.settings
BEGIN
  DELETE FROM change_log WHERE kind = 's' AND id = NEW.key;
  INSERT INTO change_log (kind, id, seq) SELECT 's', NEW.key, n FROM temp.change_clock;
END;
CREATE TEMP TRIGGER IF NOT EXISTS change_setting_deleted AFTER DELETE ON main.settings
BEGIN
  DELETE FROM change_log WHERE kind = 's' AND id = OLD.key;
  INSERT INTO change_log (kind, id, seq) SELECT 's', OLD.key, n FROM temp.change_clock;
END;
)sql";

struct Clock {
  int64_t epoch = 0, n = 0, floor = 0;
};

Result<Clock> read_clock(Db& db) {
  QUIP_TRY(Stmt st, db.prepare("SELECT epoch, n, floor FROM temp.change_clock WHERE one = 1"));
  QUIP_TRY(bool row, st.step());
  if (!row) return error("The library's change log is missing.");
  Clock c;
  QUIP_TRY(c.epoch, st.integer(0));
  QUIP_TRY(c.n, st.integer(1));
  QUIP_TRY(c.floor, st.integer(2));
  return c;
}

// "<epoch>.<data version>.<reading>", each a decimal number.
struct Version {
  int64_t epoch = 0, data_version = 0, seq = 0;
};

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  int64_t* parts[] = {&v.epoch, &v.data_version, &v.seq};
  const char* p = text.data();
  const char* end = p + text.size();
  for (size_t i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

}  // namespace

Status create_change_log(Db& db) { return db.exec(kChangeLog); }

Result<std::string> current_version(Db& db) {
  QUIP_TRY(Clock clock, read_clock(db));
  bool logged_now = false;
  {
    QUIP_TRY(Stmt st, db.prepare("SELECT EXISTS (SELECT 1 FROM temp.change_log WHERE seq = ?1)"));
    st.bind(1, clock.n);
    QUIP_TRY(int64_t any, st.single_integer());
    logged_now = any != 0;
  }
  int64_t seq = clock.n - 1;
  if (logged_now) {
    seq = clock.n;
    QUIP_CHECK(db.run("UPDATE temp.change_clock SET n = n + 1 WHERE one = 1"));
  }
  QUIP_TRY(DbRevision revision, db.revision());
  return std::to_string(clock.epoch) + "." + std::to_string(revision.data_version) + "." +
         std::to_string(seq);
}

Result<std::optional<LoggedChanges>> changes_since(Db& db, std::string_view version) {
  const std::optional<Version> v = parse_version(version);
  if (!v) return std::optional<LoggedChanges>();
  QUIP_TRY(Clock clock, read_clock(db));
  QUIP_TRY(DbRevision revision, db.revision());
  if (v->epoch != clock.epoch || v->data_version != revision.data_version || v->seq < clock.floor ||
      v->seq >= clock.n) {
    return std::optional<LoggedChanges>();
  }
  LoggedChanges out;
  out.since = v->seq;
  QUIP_TRY(Stmt st, db.prepare("SELECT kind, id FROM temp.change_log WHERE seq > ?1"));
  st.bind(1, v->seq);
  while (true) {
    QUIP_TRY(bool row, st.step());
    if (!row) break;
    QUIP_TRY(std::string_view kind, st.text_view(0));
    if (kind == "m") {
      QUIP_TRY(std::string id, st.text(1));
      out.meme_ids.push_back(std::move(id));
    } else if (kind == "b") {
      out.binders = true;
    } else {
      out.settings = true;
    }
  }
  return std::optional<LoggedChanges>(std::move(out));
}

Status trim_change_log(Db& db, int64_t max_rows) {
  QUIP_TRY(Stmt count, db.prepare("SELECT COUNT(*) FROM temp.change_log"));
  QUIP_TRY(int64_t rows, count.single_integer());
  if (rows <= max_rows) return ok_status();
  QUIP_TRY(Clock clock, read_clock(db));
  // Everything up to the latest version handed out goes; that version stays answerable.
  const int64_t latest = clock.n - 1;
  {
    QUIP_TRY(Stmt st, db.prepare("DELETE FROM temp.change_log WHERE seq <= ?1"));
    st.bind(1, latest);
    QUIP_CHECK(st.run());
  }
  QUIP_TRY(Stmt st, db.prepare("UPDATE temp.change_clock SET floor = ?1 WHERE one = 1"));
  st.bind(1, latest);
  QUIP_CHECK(st.run());
  return ok_status();
}

}  // namespace quip
