// The one SQLite connection of the process and the small toolkit every module uses to run SQL
// on it: a lock that serialises all use, a cache of prepared statements keyed by SQL text (safe
// when the same statement is needed again while an earlier use is still stepping), typed
// binding and strict typed column reads, and a transaction guard.
//
// Typical use:
//   auto lock = db.lock();                       // held for the whole of the statements
//   QUIP_TRY(auto st, db.prepare("SELECT id, bytes FROM memes WHERE sha256 = ?1"));
//   st.bind(1, digest);
//   while (true) {
//     QUIP_TRY(bool row, st.step());
//     if (!row) break;
//     QUIP_TRY(std::string id, st.text(0));      // NULL or another type fails the read
//     QUIP_TRY(int64_t bytes, st.integer(1));
//   }
// Errors are Result errors whose message is the database's own text (see db_error_text).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quip {

class Db;

// The database's message for an error code on a connection ("UNIQUE constraint failed: ...").
// Every database failure in the core becomes its message through this one helper.
std::string db_error_text(sqlite3* conn, int rc);

// A prepared statement borrowed from the connection's cache. Movable, not copyable; when it
// goes out of scope it is reset, its bindings cleared, and it returns to the cache.
// Parameters are numbered from 1 (?1, ?2 ...), columns from 0.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binding. Text must be UTF-8; invalid sequences are stored as U+FFFD so that no row can
  // make the library unreadable. A failing bind is reported by the next step().
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Stmt& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::nullopt_t);
  Stmt& bind(int index, const std::optional<std::string>& text);
  Stmt& bind(int index, const std::optional<int64_t>& value);
  Stmt& bind_blob(int index, std::string_view bytes);
  Stmt& bind_null(int index) { return bind(index, std::nullopt); }

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring rows (for INSERT/UPDATE/DELETE); gives the changed row count.
  Result<int64_t> run();
  // Resets to run again with new bindings (bindings are kept until rebound or cleared).
  void reset();
  void clear_bindings();

  // Strict typed reads of the current row. A column read as text must hold TEXT, as integer
  // INTEGER; NULL or another storage type fails with the database layer's conversion error
  // ("Invalid column type Null at index: 3, name: title"). The opt_ forms give nullopt for
  // NULL. flag() is an integer column where any value but 0 is true.
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> opt_text(int col) const;
  // The same check as text(), without a copy: valid until the next step or reset.
  Result<std::string_view> text_view(int col) const;
  Result<int64_t> integer(int col) const;
  Result<std::optional<int64_t>> opt_integer(int col) const;
  Result<bool> flag(int col) const;
  Result<double> real(int col) const;
  Result<std::string> blob(int col) const;                 // BLOB (or TEXT) bytes
  Result<std::optional<std::string>> opt_blob(int col) const;
  // BLOB only (TEXT fails too), without a copy: valid until the next step or reset.
  Result<std::string_view> strict_blob_view(int col) const;
  bool is_null(int col) const;
  // The column's name as the statement gives it ("?" when it has none), for error sentences.
  std::string column_name(int col) const;
  int column_count() const;

  // The first row's integer in column 0 (for COUNT(*) and the like).
  Result<int64_t> single_integer();

  sqlite3_stmt* raw() const { return stmt_; }  // for tests that look past Stmt on purpose
  // The statement's SQL text (empty for one prepared with prepare_once).
  const std::string& sql() const;

 private:
  friend class Db;
  Stmt(Db* db, sqlite3_stmt* stmt, const std::string* sql) : db_(db), stmt_(stmt), sql_(sql) {}
  Error type_error(int col, int found_type) const;
  Db* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  const std::string* sql_ = nullptr;
  int bind_rc_ = 0;  // first failing bind, reported by step()
};

// Holds the connection's mutex for its lifetime. Everything that touches the connection runs
// while a DbLock is alive on the same thread.
class DbLock {
 public:
  explicit DbLock(Db& db);
  ~DbLock();
  DbLock(const DbLock&) = delete;
  DbLock& operator=(const DbLock&) = delete;
  DbLock(DbLock&& other) noexcept;

 private:
  Db* db_;
  std::unique_lock<std::mutex> lock_;
};

// Identifies the database's contents: the rows written through this connection (every
// INSERT, UPDATE and DELETE, rolled-back ones too) and the file's data version, which changes
// when another connection commits. Two equal revisions read under the lock mean nothing was
// written in between.
struct DbRevision {
  int64_t own_writes = 0;
  int64_t data_version = 0;
  bool operator==(const DbRevision&) const = default;
};

class Db {
 public:
  // Opens (creating when missing) the database file read-write in multi-thread mode, with a
  // busy timeout of 5,000 ms. No schema work: see open_library_db() in store/schema.h.
  static Result<std::shared_ptr<Db>> open(const std::filesystem::path& file);
  // A private in-memory database (tests and scratch work).
  static Result<std::shared_ptr<Db>> open_memory();
  // Opens a database file that must exist (nothing is created), for a copy the library works on
  // apart from its own connection: a moved or restored library's database, a backup's.
  enum class Access { ReadWrite, ReadOnly };
  // What the connection believes of the files it reads. Own: the library's databases and the
  // copies made of them. Outside: a file that came from elsewhere (a backup's database, which
  // may have been made to do harm), or a connection that reads one through attach_outside. Such
  // a connection is defensive (no statement may corrupt a file: writable_schema, journal_mode
  // OFF and the like are refused), trusts nothing in a schema (its views, triggers, checks,
  // defaults and index expressions may call only innocuous functions), runs no trigger and no
  // view, and checks the cells of each page as it reads them. Read-only, an outside file is
  // opened immutable: no lock, no journal and no side file is made beside it.
  enum class Trust { Own, Outside };
  static Result<std::shared_ptr<Db>> open_existing(const std::filesystem::path& file, Access access,
                                                   Trust trust = Trust::Own);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Takes the connection's mutex; every user holds it for the whole of its statements.
  [[nodiscard]] DbLock lock() { return DbLock(*this); }
  // True when the calling thread holds the lock (used in assertions).
  bool held_by_this_thread() const;

  // A cached prepared statement for this SQL text (one statement; prepared on first use).
  // While a Stmt of the same text is still out, a second one is prepared, so nested use of
  // one query is safe.
  Result<Stmt> prepare(std::string_view sql);
  // The same, for a statement run once in a long while (a whole-table read): it is not kept in
  // the cache and is finalized when the Stmt goes.
  Result<Stmt> prepare_once(std::string_view sql);
  // Attaches the database `file` as schema `name`, read-only and immutable, on a connection
  // opened with Trust::Outside (whose guards then cover it too); refused on any other. The
  // caller holds the lock.
  Status attach_outside(const std::filesystem::path& file, std::string_view name);
  // Runs one or more statements without caching them (schema batches, PRAGMAs).
  Status exec(std::string_view sql);
  // Prepares (cached), binds nothing and runs to the end: for parameterless writes.
  Result<int64_t> run(std::string_view sql);

  int64_t changes() const;
  int64_t last_insert_rowid() const;
  // What the database holds, as this connection sees it; the caller holds the lock.
  Result<DbRevision> revision();
  bool in_transaction() const;
  // The file this connection opened; nullopt for a database in memory (or a temporary one).
  std::optional<std::filesystem::path> file() const;

  // The database's message for `rc`, read from this connection.
  Error error(int rc) const;

  sqlite3* raw() const { return conn_; }  // for tests that look past Db on purpose

 private:
  friend class Stmt;
  friend class DbLock;
  Db(sqlite3* conn, Trust trust) : conn_(conn), trust_(trust) {}
  static Result<std::shared_ptr<Db>> open_with(const std::string& name, int flags, Trust trust);
  void give_back(sqlite3_stmt* stmt, const std::string* sql);

  sqlite3* conn_ = nullptr;
  Trust trust_ = Trust::Own;
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  // SQL text -> idle prepared statements of that text. Keys are stable (node-based map), so
  // a Stmt may point at its key.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> cache_;
};

// A transaction on the connection (the caller holds the lock). At the outermost level it is
// BEGIN IMMEDIATE ... COMMIT; inside another transaction it is a SAVEPOINT, so guards nest.
// Destroyed without commit(): rolled back.
class Transaction {
 public:
  static Result<Transaction> begin(Db& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();
  void rollback();

 private:
  Transaction(Db* db, std::string savepoint) : db_(db), savepoint_(std::move(savepoint)) {}
  Db* db_ = nullptr;
  std::string savepoint_;  // empty for the outermost BEGIN
  bool done_ = false;
};

// Steps through every row of `st`, calling `read(st)` for each; `read` gives Result<T>. The
// first failure (a database error or a value of another type) ends the collection.
template <class T, class F>
Result<std::vector<T>> collect_rows(Stmt& st, F&& read) {
  std::vector<T> out;
  while (true) {
    auto row = st.step();
    if (!row.ok()) return std::move(row).take_error();
    if (!*row) break;
    auto value = read(st);
    if (!value.ok()) return std::move(value).take_error();
    out.push_back(std::move(value).value());
  }
  return out;
}

}  // namespace quip
