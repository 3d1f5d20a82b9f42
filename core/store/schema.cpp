// Schema creation, start-up migrations and the connection's temporary change-tracking objects.
// Every step is idempotent; no table, column or index is ever dropped or renamed.
#include "store/schema.h"

#include <string>

#include "store/change_log.h"
#include "store/meme_queries.h"
#include "util/clock.h"
#include "util/files.h"

namespace quip {

namespace {

constexpr const char* kBaseSchema = R"sql(
CREATE TABLE IF NOT EXISTS memes (
  id TEXT PRIMARY KEY,
  sha256 TEXT NOT NULL,
  kind TEXT NOT NULL,
  mime TEXT NOT NULL,
  ext TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  title TEXT NOT NULL DEFAULT '',
  slug TEXT NOT NULL DEFAULT '',
  source_url TEXT,
  template TEXT,
  parent_id TEXT,
  favorite INTEGER NOT NULL DEFAULT 0,
  use_count INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER,
  owner_id TEXT,
  owner_name TEXT,
  thumb TEXT,
  dirty INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS memes_sha ON memes(sha256);
CREATE TABLE IF NOT EXISTS tags (
  meme_id TEXT NOT NULL REFERENCES memes(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  PRIMARY KEY (meme_id, tag)
);
CREATE TABLE IF NOT EXISTS binders (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  emoji TEXT NOT NULL DEFAULT '',
  shared INTEGER NOT NULL DEFAULT 0,
  owner_id TEXT,
  invite_code TEXT,
  members TEXT NOT NULL DEFAULT '[]',
  cursor INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS binder_memes (
  binder_id TEXT NOT NULL REFERENCES binders(id) ON DELETE CASCADE,
  meme_id TEXT NOT NULL REFERENCES memes(id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL,
  synced INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (binder_id, meme_id)
);
-- Lookups of a meme's memberships (loading one meme, deleting one, the cascade) would
-- otherwise scan every membership.
CREATE INDEX IF NOT EXISTS binder_memes_meme ON binder_memes(meme_id);
-- Removals from shared binders waiting to reach the server.
CREATE TABLE IF NOT EXISTS removals (
  binder_id TEXT NOT NULL,
  meme_id TEXT NOT NULL,
  PRIMARY KEY (binder_id, meme_id)
);
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  doc TEXT NOT NULL,
  thumb TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

constexpr const char* kSeenTable = R"sql(
CREATE TABLE IF NOT EXISTS seen (
  sha256 TEXT PRIMARY KEY,
  version INTEGER NOT NULL,
  embedding BLOB,
  words TEXT NOT NULL DEFAULT '',
  seen_at INTEGER NOT NULL
);
)sql";

constexpr const char* kTempObjects = R"sql(
CREATE TEMP TABLE IF NOT EXISTS lib_quiet (on_ INTEGER);
-- How many own memes wait for the library outbox (owner_id IS NULL AND lib_dirty > 0), kept
-- by the triggers below once the connection first asks for it (count_pending_memes counts
-- them then; until then the table is empty and the triggers change nothing). The outbox
-- answers it with every batch: counting the waiting rows each time made draining a large
-- library quadratic, and counting them as every connection opened held each start (and each
-- snapshot) of a million-meme library for 50 ms. Rows of a temporary table follow the
-- transaction, so a rollback takes its changes back as well. The count never pauses for
-- lib_quiet.
CREATE TEMP TABLE IF NOT EXISTS lib_pending (one INTEGER PRIMARY KEY CHECK (one = 1), n INTEGER NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS lib_pending_inserted
AFTER INSERT ON main.memes
WHEN NEW.owner_id IS NULL AND NEW.lib_dirty > 0
BEGIN
  UPDATE lib_pending SET n = n + 1;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_pending_deleted
AFTER DELETE ON main.memes
WHEN OLD.owner_id IS NULL AND OLD.lib_dirty > 0
BEGIN
  UPDATE lib_pending SET n = n - 1;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_pending_changed
AFTER UPDATE OF owner_id, lib_dirty ON main.memes
WHEN (OLD.owner_id IS NULL AND OLD.lib_dirty > 0) IS NOT (NEW.owner_id IS NULL AND NEW.lib_dirty > 0)
BEGIN
  UPDATE lib_pending SET n = n + CASE WHEN NEW.owner_id IS NULL AND NEW.lib_dirty > 0 THEN 1 ELSE -1 END;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_meme_changed
AFTER UPDATE OF sha256, kind, title, slug, source_url, template, parent_id, favorite, found_text ON main.memes
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND NEW.owner_id IS NULL AND (
  OLD.sha256 IS NOT NEW.sha256 OR OLD.kind IS NOT NEW.kind OR OLD.title IS NOT NEW.title OR
  OLD.slug IS NOT NEW.slug OR OLD.source_url IS NOT NEW.source_url OR
  OLD.template IS NOT NEW.template OR OLD.parent_id IS NOT NEW.parent_id OR
  OLD.favorite IS NOT NEW.favorite OR OLD.found_text IS NOT NEW.found_text)
BEGIN
  UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = NEW.id;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_meme_deleted
AFTER DELETE ON main.memes
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND OLD.owner_id IS NULL
BEGIN
  INSERT OR IGNORE INTO lib_removals (kind, id) VALUES ('meme', OLD.id);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_tag_added
AFTER INSERT ON main.tags
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet)
BEGIN
  UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = NEW.meme_id AND owner_id IS NULL;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_tag_removed
AFTER DELETE ON main.tags
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet)
BEGIN
  UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = OLD.meme_id AND owner_id IS NULL;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_member_added
AFTER INSERT ON main.binder_memes
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND (SELECT shared FROM binders WHERE id = NEW.binder_id) = 0
BEGIN
  UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = NEW.meme_id AND owner_id IS NULL;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_member_removed
AFTER DELETE ON main.binder_memes
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND (SELECT shared FROM binders WHERE id = OLD.binder_id) = 0
BEGIN
  UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = OLD.meme_id AND owner_id IS NULL;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_binder_changed
AFTER UPDATE OF name, emoji, position ON main.binders
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND NEW.shared = 0 AND (
  OLD.name IS NOT NEW.name OR OLD.emoji IS NOT NEW.emoji OR OLD.position IS NOT NEW.position)
BEGIN
  UPDATE binders SET lib_dirty = lib_dirty + 1 WHERE id = NEW.id;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_binder_shared
AFTER UPDATE OF shared ON main.binders
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND OLD.shared = 0 AND NEW.shared = 1
BEGIN
  INSERT OR IGNORE INTO lib_removals (kind, id) VALUES ('binder', NEW.id);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_binder_deleted
AFTER DELETE ON main.binders
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND OLD.shared = 0
BEGIN
  INSERT OR IGNORE INTO lib_removals (kind, id) VALUES ('binder', OLD.id);
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_layers_added
AFTER INSERT ON main.projects
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND NEW.meme_id IS NOT NULL AND NEW.unsaved = 0
BEGIN
  UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = NEW.meme_id AND owner_id IS NULL;
END;
CREATE TEMP TRIGGER IF NOT EXISTS lib_layers_saved
AFTER UPDATE OF saved_doc, meme_id ON main.projects
WHEN NOT EXISTS (SELECT 1 FROM temp.lib_quiet) AND NEW.meme_id IS NOT NULL AND (
  OLD.saved_doc IS NOT NEW.saved_doc OR OLD.meme_id IS NOT NEW.meme_id)
BEGIN
  UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = NEW.meme_id AND owner_id IS NULL;
END;
)sql";

// How many memes each binder holds, kept as memberships come and go: counting them as the
// binders are read walked every membership (a million-meme library's 1.5 million took 120 ms,
// for every answer that carries the binders). Triggers of the database itself, not of one
// connection, keep it, so that every writer of the file does (a guarded connection runs no
// trigger: the restore's rebuild counts afresh). A binder with no members has no row. The
// statements cannot conflict, so a firing statement's conflict rule (an INSERT OR REPLACE's)
// cannot reset a count.
constexpr const char* kBinderCounts = R"sql(
CREATE TABLE IF NOT EXISTS binder_counts (binder_id TEXT PRIMARY KEY, n INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS binder_counts_added AFTER INSERT ON binder_memes
BEGIN
  INSERT INTO binder_counts (binder_id, n) SELECT NEW.binder_id, 0
    WHERE NOT EXISTS (SELECT 1 FROM binder_counts WHERE binder_id = NEW.binder_id);
  UPDATE binder_counts SET n = n + 1 WHERE binder_id = NEW.binder_id;
END;
CREATE TRIGGER IF NOT EXISTS binder_counts_removed AFTER DELETE ON binder_memes
BEGIN
  UPDATE binder_counts SET n = n - 1 WHERE binder_id = OLD.binder_id;
  DELETE FROM binder_counts WHERE binder_id = OLD.binder_id AND n <= 0;
END;
CREATE TRIGGER IF NOT EXISTS binder_counts_moved AFTER UPDATE OF binder_id ON binder_memes
WHEN OLD.binder_id IS NOT NEW.binder_id
BEGIN
  UPDATE binder_counts SET n = n - 1 WHERE binder_id = OLD.binder_id;
  DELETE FROM binder_counts WHERE binder_id = OLD.binder_id AND n <= 0;
  INSERT INTO binder_counts (binder_id, n) SELECT NEW.binder_id, 0
    WHERE NOT EXISTS (SELECT 1 FROM binder_counts WHERE binder_id = NEW.binder_id);
  UPDATE binder_counts SET n = n + 1 WHERE binder_id = NEW.binder_id;
END;
)sql";

struct AddedColumn {
  const char* name;
  const char* type;
};

// Adds each missing column; the test statement is cached, the ALTER runs once per library.
Status add_missing_columns(Db& db, const std::string& table, const AddedColumn* cols, size_t n) {
  const std::string test = "SELECT 1 FROM pragma_table_info('" + table + "') WHERE name = ?1";
  for (size_t i = 0; i < n; ++i) {
    bool present = false;
    {
      QUIP_TRY(Stmt st, db.prepare(test));
      st.bind(1, cols[i].name);
      QUIP_TRY(bool row, st.step());
      present = row;
    }
    if (!present) {
      QUIP_CHECK(db.exec("ALTER TABLE " + table + " ADD COLUMN " + cols[i].name + " " +
                         cols[i].type));
    }
  }
  return ok_status();
}

}  // namespace

Status recount_binder_members(Db& db) {
  return db.exec("DELETE FROM binder_counts; INSERT INTO binder_counts (binder_id, n) "
                 "SELECT binder_id, COUNT(*) FROM binder_memes GROUP BY binder_id");
}

Status create_temp_objects(Db& db) {
  QUIP_CHECK(db.exec(kTempObjects));
  return create_change_log(db);
}

Status migrate_schema(Db& db) {
  // Temporary storage in memory, set before the temporary objects exist: a write that fires
  // the change-tracking triggers keeps a statement journal, and once one such journal outgrew
  // its memory allowance in a long transaction every later statement wrote its journal to a
  // file, several writes per row (bulk inserts ran three times as long).
  QUIP_CHECK(db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;"));
  // One transaction: an interrupted upgrade leaves the old layout whole, and the start-up
  // costs one commit instead of one per statement.
  QUIP_TRY(Transaction tx, Transaction::begin(db));
  QUIP_CHECK(db.exec(kBaseSchema));
  static const AddedColumn meme_cols[] = {
      {"found_text", "TEXT"}, {"suggestion", "TEXT"}, {"described_at", "INTEGER"}};
  QUIP_CHECK(add_missing_columns(db, "memes", meme_cols, 3));
  static const AddedColumn project_cols[] = {
      {"meme_id", "TEXT"}, {"unsaved", "INTEGER NOT NULL DEFAULT 1"}, {"saved_doc", "TEXT"}};
  QUIP_CHECK(add_missing_columns(db, "projects", project_cols, 3));
  QUIP_CHECK(db.exec("CREATE INDEX IF NOT EXISTS projects_meme ON projects(meme_id)"));
  QUIP_CHECK(db.exec(kSeenTable));
  {
    QUIP_TRY(Stmt st, db.prepare(
        "INSERT OR IGNORE INTO settings (key, value) VALUES ('projectsMigratedAt', ?1)"));
    st.bind(1, std::to_string(now_ms()));
    QUIP_CHECK(st.run());
  }
  static const AddedColumn lib_dirty[] = {{"lib_dirty", "INTEGER NOT NULL DEFAULT 1"}};
  QUIP_CHECK(add_missing_columns(db, "memes", lib_dirty, 1));
  QUIP_CHECK(add_missing_columns(db, "binders", lib_dirty, 1));
  // The own-library outbox drains the user's changed memes oldest first; without this index
  // every batch scans the whole table (minutes for a 100,000-meme library).
  QUIP_CHECK(db.exec(
      "CREATE INDEX IF NOT EXISTS memes_lib_outbox ON memes(created_at) "
      "WHERE owner_id IS NULL AND lib_dirty > 0"));
  // Loading the library reads every meme newest first: without an index on the order SQLite
  // sorts all rows, wide columns included, and a large library's sort spills to temporary files.
  QUIP_CHECK(db.exec("CREATE INDEX IF NOT EXISTS memes_created ON memes(created_at)"));
  // The core's thumbnail pass looks for these after every change: without the index each pass
  // read the whole table under the lock (over a second at a million memes).
  QUIP_CHECK(db.exec("CREATE INDEX IF NOT EXISTS memes_large_pictures ON memes(id) WHERE " +
                     large_picture_condition()));
  // A library from before the kept counts is counted once, as they start.
  bool counted = false;
  {
    QUIP_TRY(Stmt st, db.prepare("SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = 'binder_counts'"));
    QUIP_TRY(counted, st.step());
  }
  QUIP_CHECK(db.exec(kBinderCounts));
  if (!counted) QUIP_CHECK(recount_binder_members(db));
  QUIP_CHECK(db.exec(
      "CREATE TABLE IF NOT EXISTS lib_removals (kind TEXT NOT NULL, id TEXT NOT NULL, "
      "PRIMARY KEY (kind, id))"));
  QUIP_CHECK(create_temp_objects(db));
  return tx.commit();
}

Result<std::shared_ptr<Db>> open_library_db(const std::filesystem::path& library_dir) {
  const std::filesystem::path file = library_dir / kDatabaseFileName;
  // A new database is made as an empty file of mode 0600 first: SQLite would make it 0644, and
  // gives its log and shared-memory files the database file's mode.
  if (Status made = create_private_file(file); !made.ok()) return error("database: " + made.error());
  auto opened = Db::open(file);
  if (!opened.ok()) return error("database: " + opened.error());
  std::shared_ptr<Db> db = std::move(opened).value();
  {
    auto lock = db->lock();
    Status st = migrate_schema(*db);
    if (!st.ok()) return error("database: " + st.error());
  }
  return db;
}

}  // namespace quip
