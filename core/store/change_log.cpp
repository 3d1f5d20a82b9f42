// The connection's change log (see change_log.h).
#include "store/change_log.h"

#include <charconv>
#include <initializer_list>
#include <string>

namespace quip {

namespace {

// The clock: `epoch` is drawn once per connection, `n` is the reading every change is logged
// under, `floor` the oldest reading the log still covers. A version hands out `n - 1` when
// nothing was logged under `n` yet, else `n` (and moves the clock on), so that asking twice
// with nothing written in between gives the same version and the same answer. The log keeps
// one row a key (kind 'm' meme, 'b' binder, 's' setting) with the reading of its latest change.
constexpr const char* kChangeTables = R"sql(
CREATE TEMP TABLE IF NOT EXISTS change_clock (
  one INTEGER PRIMARY KEY CHECK (one = 1), epoch INTEGER NOT NULL, n INTEGER NOT NULL,
  floor INTEGER NOT NULL);
INSERT OR IGNORE INTO temp.change_clock (one, epoch, n, floor) VALUES (1, abs(random() / 2), 1, 0);
CREATE TEMP TABLE IF NOT EXISTS change_log (
  kind TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (kind, id));
CREATE INDEX IF NOT EXISTS temp.change_log_seq ON change_log(seq);
-- The ids of the memes a reload reads (load_memes_by_id), filled and emptied under the lock.
CREATE TEMP TABLE IF NOT EXISTS wanted_memes (id TEXT PRIMARY KEY);
)sql";

// A key a watched table's row logs: its kind and the column holding the key.
struct LoggedKey {
  char kind;
  const char* column;
};

// The tables whose writes are logged, each with three triggers (change_<name>_inserted,
// _updated, _deleted). A membership is logged for its meme and for its binder, whose count it
// changes; so are the tags of a meme. An update is watched only on the columns the records
// carry (all of them when none are named): the own-library counter the sync triggers raise is
// not a change of the meme the page sees.
struct WatchedTable {
  const char* name;
  const char* table;
  std::initializer_list<LoggedKey> keys;
  const char* watched_columns;  // nullptr: every column
};

const WatchedTable kWatched[] = {
    {"meme", "memes", {{'m', "id"}},
     "id, sha256, kind, mime, ext, bytes, width, height, title, slug, source_url, template, "
     "parent_id, favorite, use_count, last_used_at, owner_id, owner_name, thumb, dirty, "
     "created_at, updated_at, found_text, suggestion, described_at"},
    {"tag", "tags", {{'m', "meme_id"}}, nullptr},
    {"member", "binder_memes", {{'m', "meme_id"}, {'b', "binder_id"}}, "binder_id, meme_id"},
    {"binder", "binders", {{'b', "id"}},
     "id, name, emoji, shared, owner_id, invite_code, members, cursor, position, created_at"},
    {"setting", "settings", {{'s', "key"}}, nullptr},
};

// Logs `value` (NEW.<key> or OLD.<key>) under the clock's reading, `when` holds. The row goes
// by a delete and an insert: an INSERT OR REPLACE in a trigger would take the conflict rule of
// the statement that fired it (an INSERT OR IGNORE of a membership would keep the old reading).
void append_log(std::string& sql, char kind, const std::string& value, const std::string& when) {
  const std::string k = std::string("'") + kind + "'";
  sql += "  DELETE FROM change_log WHERE kind = " + k + " AND id = " + value +
         (when.empty() ? "" : " AND " + when) + ";\n";
  sql += "  INSERT INTO change_log (kind, id, seq) SELECT " + k + ", " + value +
         ", n FROM temp.change_clock" + (when.empty() ? "" : " WHERE " + when) + ";\n";
}

// The tables and the fifteen triggers. An insert logs the new row's keys, a delete the old
// row's (a meme's row stays when the meme is deleted: the answer then says removed), an update
// the old row's and the new row's where a key changed.
std::string change_log_sql() {
  std::string sql = kChangeTables;
  for (const WatchedTable& t : kWatched) {
    const std::string on = " ON main." + std::string(t.table) + "\nBEGIN\n";
    const std::string head = "CREATE TEMP TRIGGER IF NOT EXISTS change_" + std::string(t.name);
    sql += head + "_inserted AFTER INSERT" + on;
    for (const LoggedKey& key : t.keys) append_log(sql, key.kind, "NEW." + std::string(key.column), "");
    sql += "END;\n";
    sql += head + "_updated\nAFTER UPDATE" +
           (t.watched_columns ? " OF " + std::string(t.watched_columns) : std::string()) + on;
    for (const LoggedKey& key : t.keys) {
      const std::string old_key = "OLD." + std::string(key.column), new_key = "NEW." + std::string(key.column);
      append_log(sql, key.kind, old_key, "");
      append_log(sql, key.kind, new_key, new_key + " IS NOT " + old_key);
    }
    sql += "END;\n";
    sql += head + "_deleted AFTER DELETE" + on;
    for (const LoggedKey& key : t.keys) append_log(sql, key.kind, "OLD." + std::string(key.column), "");
    sql += "END;\n";
  }
  return sql;
}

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

Status create_change_log(Db& db) {
  static const std::string sql = change_log_sql();
  return db.exec(sql);
}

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
