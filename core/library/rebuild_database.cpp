// Rebuilding an outside database into the library's own schema (see rebuild_database.h).
#include "library/rebuild_database.h"

#include <sqlite3.h>

#include <cctype>
#include <system_error>
#include <vector>

#include "library/copy_database.h"
#include "store/db.h"
#include "store/schema.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// One raw connection, closed with the object.
struct Conn {
  sqlite3* db = nullptr;
  ~Conn() { sqlite3_close(db); }
  std::string err() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

Status exec(Conn& c, const std::string& sql) {
  if (sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return error(c.err());
  return ok_status();
}

// The text of each row's first column.
Result<std::vector<std::string>> column_of(Conn& c, const std::string& sql, const std::string& bind = {}) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return error(c.err());
  if (!bind.empty()) sqlite3_bind_text(st, 1, bind.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* p = sqlite3_column_text(st, 0);
    out.emplace_back(p ? reinterpret_cast<const char*>(p) : "");
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return error(c.err());
  return out;
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char ch : name) {
    out += ch;
    if (ch == '"') out += '"';
  }
  return out + "\"";
}

Status fill(Conn& c) {
  QUIP_TRY(auto check, column_of(c, "PRAGMA src.quick_check"));
  if (check.size() != 1 || check[0] != "ok") return error("the database is damaged");
  QUIP_TRY(auto tables, column_of(c, "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND "
                                     "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
  QUIP_CHECK(exec(c, "BEGIN"));
  bool memes = false;
  for (const std::string& table : tables) {
    // Names are compared as SQLite compares them, without regard to case.
    QUIP_TRY(auto plain, column_of(c, "SELECT type = 'table' AND sql LIKE 'CREATE TABLE%' FROM src.sqlite_schema "
                                      "WHERE name = ?1 COLLATE NOCASE",
                                   table));
    if (plain.empty()) continue;  // an older library without this table
    if (plain.size() != 1 || plain.front() != "1") return error("`" + table + "` is not a plain table there");
    memes = memes || table == "memes";
    QUIP_TRY(auto columns, column_of(c, "SELECT name FROM pragma_table_info(?1, 'main') WHERE name IN "
                                        "(SELECT name FROM pragma_table_info(?1, 'src')) ORDER BY cid",
                                     table));
    std::string list = "rowid";
    for (const std::string& col : columns) list += ", " + quoted(col);
    // A row the fresh schema already holds (the settings it writes) gives way to the source's.
    QUIP_CHECK(exec(c, "INSERT OR REPLACE INTO main." + quoted(table) + " (" + list + ") SELECT " + list +
                           " FROM src." + quoted(table)));
  }
  if (!memes) return error("there is no `memes` table");
  return exec(c, "COMMIT");
}

}  // namespace

std::string read_only_uri(const fs::path& db_file) {
  std::string uri = "file:";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : db_file.native()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?mode=ro&immutable=1";
}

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
    // copied rows must not fire.
    Conn c;
    if (sqlite3_open_v2(dest.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
      return error(c.err());
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    QUIP_CHECK(exec(c, "PRAGMA foreign_keys = OFF; PRAGMA cell_size_check = ON"));
    // No journal and no syncs while it fills: the file is a part file that a failure removes and
    // that only takes the database's name once complete and flushed, so a journal (the schema's
    // WAL) would only write every row twice more.
    QUIP_CHECK(exec(c, "PRAGMA journal_mode = DELETE; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                       "PRAGMA cache_size = -32768"));
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db, "ATTACH ?1 AS src", -1, &st, nullptr) != SQLITE_OK) return error(c.err());
    const std::string uri = read_only_uri(source);
    sqlite3_bind_text(st, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return error(c.err());
    Status done = fill(c);
    if (!done.ok()) (void)exec(c, "ROLLBACK");
    (void)exec(c, "DETACH src");
    return done;
  }();
  if (!filled.ok()) {
    fs::remove(dest, ec);
    remove_database_side_files(dest);
  }
  return filled;
}

}  // namespace quip::library
