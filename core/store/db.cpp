// The connection, its statement cache, typed binding and strict column reads.
#include "store/db.h"

#include <sqlite3.h>

#include <cassert>
#include <utility>

#include "util/ascii.h"
#include "util/text.h"

namespace quip {

namespace {

// Runs SQL on one SQLite connection. Db::prepare lends a handle from a pool kept per SQL text,
// Stmt binds, steps and reads it, and the Stmt's end passes it to Db::give_back for the next
// borrower. A failed bind is remembered and surfaces at step(), so binds can be chained unchecked.
// Statements and transactions rely on a DbLock taken earlier on the same thread, which is what the
// assertions test. A Stmt points into its Db and that Db's cache, so the Db must outlive it.
const char* storage_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    case SQLITE_NULL: return "Null";
    default: return "Unknown";
  }
}

// SQLite copies bound text; valid UTF-8 is bound directly, anything else after repair.
int bind_text(sqlite3_stmt* st, int index, std::string_view text) {
  if (is_valid_utf8(text)) {
    return sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  }
  // `fixed` dies when this function returns; SQLITE_TRANSIENT makes SQLite take its copy during
  // the call, so no dangling pointer is left in the statement.
  std::string fixed = to_valid_utf8(text);
  return sqlite3_bind_text64(st, index, fixed.data(), fixed.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

}  // namespace

std::string db_error_text(sqlite3* conn, int rc) {
  // The connection's message is specific ("no such table: x"); fall back to the code's text.
  if (conn != nullptr) {
    int conn_rc = sqlite3_errcode(conn);
    // The low byte of an extended code is its primary code: 2067 (a UNIQUE failure) & 0xff is 19,
    // SQLITE_CONSTRAINT, so either form matches the other. When the codes differ, the connection's
    // message is about some other call and would mislead.
    if (conn_rc == rc || (conn_rc & 0xff) == (rc & 0xff)) return sqlite3_errmsg(conn);
  }
  return sqlite3_errstr(rc);
}

// ---------------------------------------------------------------------------------- Stmt

Stmt::Stmt(Stmt&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      sql_(std::exchange(other.sql_, nullptr)),
      bind_rc_(other.bind_rc_) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  // Without this test a self-move would put the handle into the idle pool and still keep it, so
  // two users could step the same statement.
  if (this != &other) {
    if (stmt_ != nullptr) db_->give_back(stmt_, sql_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    sql_ = std::exchange(other.sql_, nullptr);
    bind_rc_ = other.bind_rc_;
  }
  return *this;
}

Stmt::~Stmt() {
  // A moved-from Stmt has a null handle and gives nothing back, so each handle returns once.
  if (stmt_ != nullptr) db_->give_back(stmt_, sql_);
}

// Keeps the first failure of a chain: after OK, SQLITE_RANGE, OK the stored code is still
// SQLITE_RANGE, so a later good bind cannot hide it.
static void note_bind(int& first_rc, int rc) {
  if (rc != SQLITE_OK && first_rc == SQLITE_OK) first_rc = rc;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  note_bind(bind_rc_, bind_text(stmt_, index, text));
  return *this;
}
Stmt& Stmt::bind(int index, int64_t value) {
  note_bind(bind_rc_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Stmt& Stmt::bind(int index, double value) {
  note_bind(bind_rc_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Stmt& Stmt::bind(int index, std::nullopt_t) {
  note_bind(bind_rc_, sqlite3_bind_null(stmt_, index));
  return *this;
}
Stmt& Stmt::bind(int index, const std::optional<std::string>& text) {
  // An empty string that is present is bound as zero-length text; only nullopt becomes SQL NULL.
  return text ? bind(index, std::string_view(*text)) : bind(index, std::nullopt);
}
Stmt& Stmt::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}
Stmt& Stmt::bind_blob(int index, std::string_view bytes) {
  note_bind(bind_rc_, sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(),
                                          SQLITE_TRANSIENT));
  return *this;
}

Result<bool> Stmt::step() {
  assert(db_->held_by_this_thread());
  // A statement with a failed bind is not executed at all; otherwise it would run with that
  // parameter NULL or left at its old value.
  if (bind_rc_ != SQLITE_OK) return db_->error(bind_rc_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is taken before the reset, while the connection still describes this failure.
  Error e = db_->error(rc);
  sqlite3_reset(stmt_);
  return e;
}

Result<int64_t> Stmt::run() {
  while (true) {
    QUIP_TRY(bool row, step());
    if (!row) break;
  }
  // SQLite keeps this count from the latest finished INSERT, UPDATE or DELETE, so after any other
  // kind of statement it is an older write's number. Rows changed by triggers are not in it.
  return static_cast<int64_t>(sqlite3_changes64(db_->conn_));
}

// Needed before binding again: SQLite refuses a bind on a statement that has been stepped and not
// reset since. A remembered bind failure survives this call.
void Stmt::reset() { sqlite3_reset(stmt_); }
void Stmt::clear_bindings() {
  sqlite3_clear_bindings(stmt_);
  // Forgetting the failure goes with dropping the values; until then every step() returns the same
  // bind error.
  bind_rc_ = SQLITE_OK;
}

Error Stmt::type_error(int col, int found_type) const {
  const char* name = sqlite3_column_name(stmt_, col);
  std::string msg = "Invalid column type ";
  msg += storage_type_name(found_type);
  msg += " at index: " + std::to_string(col) + ", name: " + (name ? name : "?");
  return quip::error(msg);
}

static bool column_in_range(sqlite3_stmt* st, int col) {
  // SQLite leaves reads outside the row's columns undefined, so the typed reads test the index
  // first. With two columns, 0 and 1 pass, while -1 and 2 become a range error.
  return col >= 0 && col < sqlite3_column_count(st);
}

static Error range_error(int col) {
  return error("Invalid column index: " + std::to_string(col));
}

Result<std::string> Stmt::text(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  int type = sqlite3_column_type(stmt_, col);
  // The type is tested before the value is fetched, because sqlite3_column_text converts: an
  // integer 42 would come back as "42" and the mismatch would go unnoticed.
  if (type != SQLITE_TEXT) return type_error(col, type);
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  // Asked after the text call, so it is the length of the UTF-8 form. Building the string from a
  // length keeps any embedded NUL bytes.
  int n = sqlite3_column_bytes(stmt_, col);
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

Result<std::string_view> Stmt::text_view(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_TEXT) return type_error(col, type);
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  // Points into SQLite's own memory, so it also ends with the Stmt, whose return to the cache
  // resets the statement.
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

Result<std::optional<std::string>> Stmt::opt_text(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  // NULL is singled out first because text() rejects it; a value of any other wrong type still
  // fails there.
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>();
  QUIP_TRY(std::string v, text(col));
  return std::optional<std::string>(std::move(v));
}

Result<int64_t> Stmt::integer(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_INTEGER) return type_error(col, type);
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<int64_t>> Stmt::opt_integer(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<int64_t>();
  QUIP_TRY(int64_t v, integer(col));
  return std::optional<int64_t>(v);
}

Result<bool> Stmt::flag(int col) const {
  // NULL is an error here, not false, since integer() refuses it.
  QUIP_TRY(int64_t v, integer(col));
  return v != 0;
}

Result<double> Stmt::real(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  int type = sqlite3_column_type(stmt_, col);
  // An INTEGER is accepted because a whole number may be stored as one: 3 reads as 3.0. Text such
  // as "3.5" still fails.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return type_error(col, type);
  return sqlite3_column_double(stmt_, col);
}

Result<std::string> Stmt::blob(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return type_error(col, type);
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  // SQLite gives a null pointer for a zero-length blob, and a std::string must not be built from
  // one.
  if (p == nullptr || n <= 0) return std::string();
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

Result<std::optional<std::string>> Stmt::opt_blob(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>();
  QUIP_TRY(std::string v, blob(col));
  return std::optional<std::string>(std::move(v));
}

Result<std::string_view> Stmt::strict_blob_view(int col) const {
  if (!column_in_range(stmt_, col)) return range_error(col);
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_BLOB) return type_error(col, type);
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr || n <= 0) return std::string_view();
  return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
}

std::string Stmt::column_name(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name ? name : "?";
}

const std::string& Stmt::sql() const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const std::string none;
  return sql_ ? *sql_ : none;
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Stmt::column_count() const { return sqlite3_column_count(stmt_); }

Result<int64_t> Stmt::single_integer() {
  QUIP_TRY(bool row, step());
  if (!row) return error("Query returned no rows");
  QUIP_TRY(int64_t v, integer(0));
  // Ends the read after the first row, so the statement does not keep a read open while the Stmt
  // lives. The value is already copied out, and further rows are ignored.
  reset();
  return v;
}

// ---------------------------------------------------------------------------------- DbLock

DbLock::DbLock(Db& db) : db_(&db), lock_(db.mutex_) { db.owner_.store(std::this_thread::get_id()); }

// Emptying the source's db_ keeps its destructor from clearing the owner while the new guard still
// holds the mutex.
DbLock::DbLock(DbLock&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), lock_(std::move(other.lock_)) {}

DbLock::~DbLock() {
  // Runs before the member lock_ is destroyed and unlocks. The other way round, the next thread
  // could record itself as owner and have its id wiped here.
  if (db_ != nullptr && lock_.owns_lock()) db_->owner_.store(std::thread::id());
}

// ---------------------------------------------------------------------------------- Db

namespace {

// "file:<path, percent-encoded>" and, read-only, "?mode=ro&immutable=1": a file opened by it is
// only read, with no lock, no journal and no side file made.
std::string file_uri(const std::filesystem::path& file, Db::Access access) {
  // A bare '?' or '#' in a file name would end the path part of the URI, hence the encoding.
  const std::string uri = "file:" + percent_encoded_path(file.native());
  // With immutable=1 SQLite also stops looking for changes, so the file must stay unchanged while
  // it is open.
  return access == Db::Access::ReadOnly ? uri + "?mode=ro&immutable=1" : uri;
}

// The guards of a connection that reads an outside file (see Db::Trust), set before any
// statement reads a schema. Every one must take: a connection half guarded is not opened.
int guard_outside(sqlite3* conn) {
  for (int option : {SQLITE_DBCONFIG_DEFENSIVE, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                     SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_TRUSTED_SCHEMA}) {
    // Defensive mode is switched on; triggers, views and the trusted schema are switched off.
    const int on = option == SQLITE_DBCONFIG_DEFENSIVE ? 1 : 0;
    // Starts at a value that is neither on nor off, so a setting that was not reported back cannot
    // pass the comparison below.
    int now = -1;
    int rc = sqlite3_db_config(conn, option, on, &now);
    if (rc != SQLITE_OK) return rc;
    if (now != on) return SQLITE_MISUSE;
  }
  return sqlite3_exec(conn, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
}

}  // namespace

Result<std::shared_ptr<Db>> Db::open_with(const std::string& name, int flags, Trust trust) {
  sqlite3* conn = nullptr;
  // SQLite then does no locking of its own for this connection; the mutex behind DbLock is what
  // keeps threads apart.
  flags |= SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(name.c_str(), &conn, flags, nullptr);
  if (rc == SQLITE_OK && trust == Trust::Outside) rc = guard_outside(conn);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a connection holding the message, but may yield null. The
    // text is copied before the close, which is required even after a failure and does nothing for
    // null.
    std::string msg = conn ? db_error_text(conn, rc) : sqlite3_errstr(rc);
    sqlite3_close_v2(conn);
    return quip::error(msg);
  }
  // Result codes stay primary ones, so a UNIQUE failure arrives as 19 and not 2067.
  sqlite3_extended_result_codes(conn, 0);
  sqlite3_busy_timeout(conn, 5000);
  return std::shared_ptr<Db>(new Db(conn, trust));
}

Result<std::shared_ptr<Db>> Db::open(const std::filesystem::path& file) {
  std::string name = file.string();
  if (!is_valid_utf8(name)) return quip::error("The library's path is not valid Unicode text.");
  return open_with(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, Trust::Own);
}

Result<std::shared_ptr<Db>> Db::open_memory() {
  return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY,
                   Trust::Own);
}

Result<std::shared_ptr<Db>> Db::open_existing(const std::filesystem::path& file, Access access,
                                              Trust trust) {
  std::string name = file.string();
  if (!is_valid_utf8(name)) return quip::error("The library's path is not valid Unicode text.");
  // Neither flag set includes SQLITE_OPEN_CREATE, so a missing file is an error and not a new
  // empty database.
  const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // An outside connection names its file by URI, so that it may attach others the same way.
  if (trust == Trust::Outside) return open_with(file_uri(file, access), flags | SQLITE_OPEN_URI, trust);
  return open_with(name, flags, trust);
}

Db::~Db() {
  // The cache holds idle handles only; those lent out are not in it.
  for (auto& [sql, stmts] : cache_) {
    for (sqlite3_stmt* st : stmts) sqlite3_finalize(st);
  }
  sqlite3_close_v2(conn_);
}

// An unlocked connection stores the default thread id, which equals no running thread's, so the
// answer is then false.
bool Db::held_by_this_thread() const { return owner_.load() == std::this_thread::get_id(); }

Result<Stmt> Db::prepare(std::string_view sql) {
  assert(held_by_this_thread());
  auto it = cache_.find(std::string(sql));
  if (it == cache_.end()) it = cache_.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
  const std::string* key = &it->first;
  if (!it->second.empty()) {
    sqlite3_stmt* st = it->second.back();
    // A lent handle leaves the pool, so a nested request for the same text finds it empty and
    // prepares a second one. Once both are back the pool holds two.
    it->second.pop_back();
    return Stmt(this, st, key);
  }
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(conn_, key->data(), static_cast<int>(key->size()),
                              SQLITE_PREPARE_PERSISTENT, &st, &tail);
  if (rc != SQLITE_OK) return error(rc);
  // Text with only blanks or comments compiles without an error but yields no statement.
  if (st == nullptr) return quip::error("Empty SQL statement");
  return Stmt(this, st, key);
}

Result<Stmt> Db::prepare_once(std::string_view sql) {
  assert(held_by_this_thread());
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(conn_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) return error(rc);
  if (st == nullptr) return quip::error("Empty SQL statement");
  // The null key is what tells give_back to finalize the handle.
  return Stmt(this, st, nullptr);
}

// Changes the cache without taking the lock itself. Since it runs from Stmt's destructor, the
// DbLock must be declared before the Stmt, so that it is destroyed after it.
void Db::give_back(sqlite3_stmt* stmt, const std::string* sql) {
  if (sql == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  // Resetting ends a read that was left half stepped, and clearing the bindings keeps one
  // borrower's values from reaching the next.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto it = cache_.find(*sql);
  if (it == cache_.end()) {
    sqlite3_finalize(stmt);
    return;
  }
  it->second.push_back(stmt);
}

Status Db::attach_outside(const std::filesystem::path& file, std::string_view name) {
  assert(held_by_this_thread());
  // The URI below is understood only by a connection opened with SQLITE_OPEN_URI, which
  // open_existing sets for outside ones.
  if (trust_ != Trust::Outside) return quip::error("An outside database is attached only by a guarded connection.");
  QUIP_TRY(Stmt st, prepare_once("ATTACH ?1 AS ?2"));
  st.bind(1, file_uri(file, Access::ReadOnly));
  st.bind(2, name);
  QUIP_CHECK(st.run());
  return ok_status();
}

Status Db::exec(std::string_view sql) {
  assert(held_by_this_thread());
  // sqlite3_exec reads up to a NUL, which a string_view need not have.
  std::string text(sql);
  char* msg = nullptr;
  // Stops at the first failing statement. Those before it keep their effect unless a surrounding
  // transaction is rolled back.
  int rc = sqlite3_exec(conn_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string m = msg ? msg : db_error_text(conn_, rc);
    // The message was allocated by SQLite, so SQLite frees it, after the copy above.
    sqlite3_free(msg);
    return quip::error(m);
  }
  return ok_status();
}

Result<int64_t> Db::run(std::string_view sql) {
  QUIP_TRY(Stmt st, prepare(sql));
  return st.run();
}

int64_t Db::changes() const { return sqlite3_changes64(conn_); }
Result<DbRevision> Db::revision() {
  QUIP_TRY(Stmt st, prepare("PRAGMA data_version"));
  QUIP_TRY(int64_t version, st.single_integer());
  // Both numbers are needed: an insert here moves the first, say 10 to 11, and leaves the data
  // version alone, while another connection's commit moves only the data version.
  return DbRevision{sqlite3_total_changes64(conn_), version};
}
int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(conn_); }
bool Db::in_transaction() const { return sqlite3_get_autocommit(conn_) == 0; }
std::optional<std::filesystem::path> Db::file() const {
  const char* name = sqlite3_db_filename(conn_, "main");
  // A database without a file may be reported as null or as an empty name.
  if (!name || !*name) return std::nullopt;
  return std::filesystem::path(name);
}
Error Db::error(int rc) const { return quip::error(db_error_text(conn_, rc)); }

// ---------------------------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Db& db) {
  static std::atomic<uint64_t> counter{0};
  if (!db.in_transaction()) {
    // IMMEDIATE takes the write lock now, so a busy database fails here and not at a later write
    // halfway through the work.
    QUIP_CHECK(db.exec("BEGIN IMMEDIATE"));
    return Transaction(&db, std::string());
  }
  // Inside an open transaction the guard gets its own name, such as quip_sp_0, so its end touches
  // only its own part.
  std::string name = "quip_sp_" + std::to_string(counter.fetch_add(1));
  QUIP_CHECK(db.exec("SAVEPOINT " + name));
  return Transaction(&db, name);
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      savepoint_(std::move(other.savepoint_)),
      done_(std::exchange(other.done_, true)) {}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  if (done_ || db_ == nullptr) return ok_status();
  // RELEASE only merges the work into the enclosing transaction; nothing is permanent until the
  // outermost COMMIT, and an outer rollback still undoes it.
  Status st = savepoint_.empty() ? db_->exec("COMMIT") : db_->exec("RELEASE " + savepoint_);
  if (!st.ok()) {
    // A failed COMMIT, for instance on a busy database, can leave the transaction open, and later
    // statements would silently join it. The error in `st` was captured first and is what the
    // caller gets.
    rollback();
    return st;
  }
  done_ = true;
  return ok_status();
}

void Transaction::rollback() {
  if (done_ || db_ == nullptr) return;
  // Set before the SQL runs, so the destructor does not try again even if that SQL fails.
  done_ = true;
  if (savepoint_.empty()) {
    // SQLite may already have ended the transaction itself after an error such as a full disk, and
    // a ROLLBACK would then fail. A savepoint takes two steps: ROLLBACK TO undoes its work but
    // leaves it on the stack, and RELEASE removes it.
    if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
  } else {
    (void)db_->exec("ROLLBACK TO " + savepoint_);
    (void)db_->exec("RELEASE " + savepoint_);
  }
}

}  // namespace quip
