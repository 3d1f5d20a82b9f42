// Rebuilding an outside database into the library's own schema (see rebuild_database.h).
#include "library/rebuild_database.h"

#include <optional>
#include <system_error>
#include <vector>

#include "library/copy_database.h"
#include "store/db.h"
#include "store/schema.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// The text of each row's first column (empty for NULL).
Result<std::vector<std::string>> texts(Db& db, const std::string& sql, const std::string& bind = {}) {
  QUIP_TRY(Stmt st, db.prepare_once(sql));
  if (!bind.empty()) st.bind(1, bind);
  return collect_rows<std::string>(st, [](Stmt& row) -> Result<std::string> {
    QUIP_TRY(std::optional<std::string> text, row.opt_text(0));
    return text.value_or(std::string());
  });
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char ch : name) {
    out += ch;
    if (ch == '"') out += '"';
  }
  return out + "\"";
}

Status fill(Db& db) {
  QUIP_TRY(auto check, texts(db, "PRAGMA src.quick_check"));
  if (check.size() != 1 || check[0] != "ok") return error("the database is damaged");
  QUIP_TRY(auto tables, texts(db, "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND "
                                  "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
  QUIP_TRY(Transaction tx, Transaction::begin(db));
  bool memes = false;
  for (const std::string& table : tables) {
    // Names are compared as SQLite compares them, without regard to case.
    QUIP_TRY(auto plain, texts(db, "SELECT iif(type = 'table' AND sql LIKE 'CREATE TABLE%', 'plain', 'other') "
                                   "FROM src.sqlite_schema WHERE name = ?1 COLLATE NOCASE",
                               table));
    if (plain.empty()) continue;  // an older library without this table
    if (plain.size() != 1 || plain.front() != "plain") return error("`" + table + "` is not a plain table there");
    memes = memes || table == "memes";
    QUIP_TRY(auto columns, texts(db, "SELECT name FROM pragma_table_info(?1, 'main') WHERE name IN "
                                     "(SELECT name FROM pragma_table_info(?1, 'src')) ORDER BY cid",
                                 table));
    std::string list = "rowid";
    for (const std::string& col : columns) list += ", " + quoted(col);
    // A row the fresh schema already holds (the settings it writes) gives way to the source's.
    QUIP_CHECK(db.exec("INSERT OR REPLACE INTO main." + quoted(table) + " (" + list + ") SELECT " + list +
                       " FROM src." + quoted(table)));
  }
  if (!memes) return error("there is no `memes` table");
  // The kept counts are the source's own, added to by the copied memberships: counted afresh.
  QUIP_CHECK(recount_binder_members(db));
  return tx.commit();
}

}  // namespace

Status rebuild_library_database(const fs::path& source, const fs::path& dest) {
  std::error_code ec;
  fs::remove(dest, ec);
  remove_database_side_files(dest);
  {
    // The fresh schema, made by the one code that makes every library's.
    auto opened = Db::open(dest);
    if (!opened.ok()) return error(opened.error());
    auto lock = (*opened)->lock();
    QUIP_CHECK(migrate_schema(**opened));
  }
  Status filled = [&]() -> Status {
    // A connection of its own: the schema's connection set up change-tracking triggers that
    // copied rows must not fire. It reads the backup, so it is guarded as for an outside file.
    QUIP_TRY(std::shared_ptr<Db> db, Db::open_existing(dest, Db::Access::ReadWrite, Db::Trust::Outside));
    auto lock = db->lock();
    QUIP_CHECK(db->exec("PRAGMA foreign_keys = OFF"));
    // No syncs while it fills, and no write-ahead log: the file is a part file that a failure
    // removes and that only takes the database's name once complete and flushed, so the
    // schema's WAL would only write every row twice more. (The rollback journal of a file that
    // starts empty holds next to nothing; a guarded connection may not turn it off.)
    QUIP_CHECK(db->exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; PRAGMA cache_size = -32768"));
    QUIP_CHECK(db->attach_outside(source, "src"));
    Status done = fill(*db);
    (void)db->exec("DETACH src");
    return done;
  }();
  if (!filled.ok()) {
    fs::remove(dest, ec);
    remove_database_side_files(dest);
  }
  return filled;
}

}  // namespace quip::library
