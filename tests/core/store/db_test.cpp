// The connection toolkit: statement cache under nested use, strict typed reads, transactions,
// and the guards of a connection that reads a file from outside.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/db.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;
using ::testing::HasSubstr;

namespace quip {
namespace {

// Gives each test a fresh in-memory database with an empty table t, and holds the connection's
// lock for the whole test. The columns have no declared type, so SQLite keeps each value in the
// type it was inserted with, which the typed reads below depend on.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Db::open_memory();
    ASSERT_THAT(opened, IsOk());
    db = std::move(opened).value();
    lock.emplace(db->lock());
    ASSERT_THAT(db->exec("CREATE TABLE t (a, b)"), IsOk());
  }
  std::shared_ptr<Db> db;
  // Declared after db so that it is destroyed first, while the connection it locks still exists;
  // optional because it can be filled only once db is open.
  std::optional<DbLock> lock;
};

TEST_F(DbTest, NestedUseOfOneStatementGetsTwoHandles) {
  ASSERT_THAT(db->exec("INSERT INTO t VALUES (1, 'x'), (2, 'y')"), IsOk());
  const char* sql = "SELECT a FROM t ORDER BY a";
  auto outer = db->prepare(sql);
  ASSERT_THAT(outer, IsOk());
  // Leaves outer in the middle of its read, so a second prepare of the same text cannot share its
  // handle without disturbing it.
  ASSERT_TRUE(*outer->step());
  int inner_rows = 0;
  {
    auto inner = db->prepare(sql);
    ASSERT_THAT(inner, IsOk());
    EXPECT_NE(inner->raw(), outer->raw());
    while (*inner->step()) ++inner_rows;
  }
  EXPECT_EQ(inner_rows, 2);
  // The inner loop ran to its end, yet outer still stands on row 1 and steps on to row 2.
  EXPECT_EQ(*outer->integer(0), 1);
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(*outer->integer(0), 2);
  sqlite3_stmt* first = outer->raw();
  outer = db->prepare("SELECT 1");  // gives the first handle back
  auto again = db->prepare(sql);
  EXPECT_EQ(again->raw(), first) << "a returned statement is reused from the cache";
}

TEST_F(DbTest, StrictColumnTypes) {
  ASSERT_THAT(db->exec("INSERT INTO t VALUES (NULL, 5)"), IsOk());
  // One row with a column of each kind: null, integer, text and real at indexes 0 to 3. Index 9
  // below is past the end.
  auto st = db->prepare("SELECT a, b, 'text', 2.5 FROM t");
  ASSERT_TRUE(*st->step());
  EXPECT_THAT(st->text(0), ErrorIs("Invalid column type Null at index: 0, name: a"));
  EXPECT_FALSE(st->integer(0).ok());
  // A null is a successful read holding no value here, whereas integer(0) above fails on it.
  EXPECT_THAT(st->opt_integer(0), IsOk());
  EXPECT_FALSE(st->opt_integer(0)->has_value());
  EXPECT_FALSE(st->text(1).ok()) << "an integer is not text";
  EXPECT_EQ(*st->integer(1), 5);
  // The stored value is 5, so a flag is true for a nonzero integer other than 1 as well.
  EXPECT_TRUE(*st->flag(1));
  EXPECT_FALSE(st->integer(2).ok()) << "text is not an integer";
  EXPECT_EQ(*st->text(2), "text");
  EXPECT_EQ(*st->text_view(2), "text");
  EXPECT_FALSE(st->text_view(1).ok());
  EXPECT_FALSE(st->integer(3).ok()) << "a real is not an integer";
  EXPECT_FALSE(st->text(9).ok());
}

TEST_F(DbTest, InvalidUtf8IsStoredRepaired) {
  auto ins = db->prepare("INSERT INTO t VALUES (?1, ?2)");
  // The length 4 counts bytes. Neither 0xFF nor 0xFE can occur in UTF-8, and each becomes its own
  // U+FFFD (EF BF BD), so 4 bytes go in and 8 come out. Parameters count from 1, columns from 0.
  ins->bind(1, std::string_view("ok\xff\xfe", 4)).bind(2, "plain");
  ASSERT_THAT(ins->run(), IsOk());
  auto st = db->prepare("SELECT a FROM t");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->text(0), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(DbTest, ErrorsCarryTheDatabaseMessage) {
  // SQLite resolves table names while compiling, so this fails in prepare; the duplicate key below
  // shows up only when the insert runs.
  auto bad = db->prepare("SELECT * FROM missing_table");
  ASSERT_THAT(bad, ErrorIs("no such table: missing_table"));
  ASSERT_THAT(db->exec("CREATE TABLE u (id TEXT PRIMARY KEY)"), IsOk());
  ASSERT_THAT(db->run("INSERT INTO u VALUES ('a')"), IsOk());
  auto dup = db->run("INSERT INTO u VALUES ('a')");
  ASSERT_THAT(dup, ErrorIs("UNIQUE constraint failed: u.id"));
}

TEST_F(DbTest, TransactionsCommitRollBackAndNest) {
  {
    auto tx = Transaction::begin(*db);
    ASSERT_THAT(tx, IsOk());
    ASSERT_THAT(db->run("INSERT INTO t VALUES (1, 1)"), IsOk());
  }  // rolled back
  auto count = [&] { return *db->prepare("SELECT COUNT(*) FROM t")->single_integer(); };
  EXPECT_EQ(count(), 0);
  {
    auto outer = Transaction::begin(*db);
    ASSERT_THAT(db->run("INSERT INTO t VALUES (1, 1)"), IsOk());
    {
      // SQLite refuses a plain BEGIN inside an open transaction, so begin has to handle nesting
      // itself.
      auto inner = Transaction::begin(*db);
      ASSERT_THAT(inner, IsOk());
      ASSERT_THAT(db->run("INSERT INTO t VALUES (2, 2)"), IsOk());
    }  // inner rolled back alone
    {
      auto inner = Transaction::begin(*db);
      ASSERT_THAT(db->run("INSERT INTO t VALUES (3, 3)"), IsOk());
      ASSERT_THAT(inner->commit(), IsOk());
    }
    // The inner commit becomes lasting only with this one. Rows 1 and 3 stay and row 2 is gone,
    // hence the count of 2.
    ASSERT_THAT(outer->commit(), IsOk());
  }
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(db->in_transaction());
}

// A database as a hostile backup might hold it: a trigger that writes elsewhere on every insert
// and a view, in a WAL file, under a folder name a URI must encode.
std::filesystem::path write_armed_database(const test::TempDir& dir) {
  // Left raw in a URI, '#' would start the fragment, '?' the query and '%' an escape, so the path
  // would be cut short or name another file.
  const std::filesystem::path folder = dir / "a b%c#d?e&f";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "armed.db";
  auto db = Db::open(file);
  EXPECT_THAT(db, IsOk());
  auto lock = (*db)->lock();
  // The trigger exists before the insert, so both t and fired hold one row when the file is handed
  // over. WAL mode is recorded in the file and applies to later connections too.
  EXPECT_THAT((*db)->exec("PRAGMA journal_mode = WAL; CREATE TABLE t (a); CREATE TABLE fired (a);"
                          "CREATE TRIGGER arm AFTER INSERT ON t BEGIN INSERT INTO fired VALUES (NEW.a); END;"
                          "CREATE VIEW v AS SELECT a FROM t; INSERT INTO t VALUES (1);"),
              IsOk());
  return file;
}

int64_t count_of(Db& db, const char* sql) {
  auto st = db.prepare(sql);
  EXPECT_THAT(st, IsOk());
  auto n = st->single_integer();
  EXPECT_THAT(n, IsOk());
  // No COUNT gives -1, so a failed read also fails the caller's comparison.
  return n.ok() ? *n : -1;
}

TEST(DbTrust, AnOutsideConnectionRunsNoTriggerOrViewAndCannotCorruptTheFile) {
  struct Case {
    const char* name;
    Db::Trust trust;
    bool guarded;
  };
  for (const Case& c : {Case{"own", Db::Trust::Own, false}, Case{"outside", Db::Trust::Outside, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::filesystem::path file = write_armed_database(dir);
    auto db = Db::open_existing(file, Db::Access::ReadWrite, c.trust);
    ASSERT_THAT(db, IsOk());
    auto lock = (*db)->lock();
    // With the trigger, fired grows from 1 to 2; without it, it stays at 1.
    ASSERT_THAT((*db)->run("INSERT INTO t VALUES (2)"), IsOk());
    EXPECT_EQ(count_of(**db, "SELECT COUNT(*) FROM fired"), c.guarded ? 1 : 2) << "the trigger runs only when trusted";
    auto view = (*db)->prepare("SELECT COUNT(*) FROM v");
    EXPECT_EQ(view.ok(), !c.guarded) << "the view reads only when trusted";
    if (c.guarded) { EXPECT_THAT(view, ErrorIs(HasSubstr("prohibited"))); }
    // Writing the schema by hand is how a file is corrupted on purpose.
    ASSERT_THAT((*db)->exec("PRAGMA writable_schema = ON"), IsOk());
    EXPECT_EQ((*db)->exec("UPDATE sqlite_schema SET sql = sql WHERE name = 't'").ok(), !c.guarded);
    ASSERT_THAT((*db)->exec("PRAGMA writable_schema = OFF"), IsOk());
  }
}

TEST(DbTrust, AnOutsideFileReadOnlyIsOnlyRead) {
  test::TempDir dir;
  const std::filesystem::path file = write_armed_database(dir);
  // Clears the side files so that one found later can only come from the read-only open. The count
  // of 1 then shows that the row is in the main file.
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  auto db = Db::open_existing(file, Db::Access::ReadOnly, Db::Trust::Outside);
  ASSERT_THAT(db, IsOk());
  auto lock = (*db)->lock();
  EXPECT_EQ(count_of(**db, "SELECT COUNT(*) FROM t"), 1);
  EXPECT_THAT((*db)->run("INSERT INTO t VALUES (2)"), ErrorIs(HasSubstr("readonly")));
  // Checked while the connection is still open, since SQLite may delete its side files on closing.
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(std::filesystem::exists(file.string() + side)) << side << " made beside an outside file";
  }
  EXPECT_THAT(Db::open_existing(dir / "missing.db", Db::Access::ReadOnly, Db::Trust::Outside),
              ErrorIs(HasSubstr("unable to open")));
}

TEST(DbTrust, OnlyAGuardedConnectionAttachesAnOutsideFile) {
  test::TempDir dir;
  const std::filesystem::path armed = write_armed_database(dir);
  const std::filesystem::path own = dir / "own.db";
  ASSERT_THAT(Db::open(own), IsOk());
  {
    // Trust is left out here, and the refusal below shows that the default is not a guarded
    // connection.
    auto db = Db::open_existing(own, Db::Access::ReadWrite);
    ASSERT_THAT(db, IsOk());
    auto lock = (*db)->lock();
    EXPECT_THAT((*db)->attach_outside(armed, "src"), ErrorIs(HasSubstr("guarded")));
  }
  auto db = Db::open_existing(own, Db::Access::ReadWrite, Db::Trust::Outside);
  ASSERT_THAT(db, IsOk());
  auto lock = (*db)->lock();
  ASSERT_THAT((*db)->attach_outside(armed, "src"), IsOk());
  EXPECT_EQ(count_of(**db, "SELECT COUNT(*) FROM src.t"), 1);
  // The connection was opened for writing, so the refusal comes from how src was attached.
  EXPECT_THAT((*db)->run("INSERT INTO src.t VALUES (2)"), ErrorIs(HasSubstr("readonly")));
  EXPECT_THAT((*db)->prepare("SELECT COUNT(*) FROM src.v"), ErrorIs(HasSubstr("prohibited")));
}

}  // namespace
}  // namespace quip
