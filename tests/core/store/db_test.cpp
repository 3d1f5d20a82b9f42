// The connection toolkit: statement cache under nested use, strict typed reads, transactions.
#include <gtest/gtest.h>

#include "store/db.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip {
namespace {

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
  std::optional<DbLock> lock;
};

TEST_F(DbTest, NestedUseOfOneStatementGetsTwoHandles) {
  ASSERT_THAT(db->exec("INSERT INTO t VALUES (1, 'x'), (2, 'y')"), IsOk());
  const char* sql = "SELECT a FROM t ORDER BY a";
  auto outer = db->prepare(sql);
  ASSERT_THAT(outer, IsOk());
  ASSERT_TRUE(*outer->step());
  int inner_rows = 0;
  {
    auto inner = db->prepare(sql);
    ASSERT_THAT(inner, IsOk());
    EXPECT_NE(inner->raw(), outer->raw());
    while (*inner->step()) ++inner_rows;
  }
  EXPECT_EQ(inner_rows, 2);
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
  auto st = db->prepare("SELECT a, b, 'text', 2.5 FROM t");
  ASSERT_TRUE(*st->step());
  EXPECT_THAT(st->text(0), ErrorIs("Invalid column type Null at index: 0, name: a"));
  EXPECT_FALSE(st->integer(0).ok());
  EXPECT_THAT(st->opt_integer(0), IsOk());
  EXPECT_FALSE(st->opt_integer(0)->has_value());
  EXPECT_FALSE(st->text(1).ok()) << "an integer is not text";
  EXPECT_EQ(*st->integer(1), 5);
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
  ins->bind(1, std::string_view("ok\xff\xfe", 4)).bind(2, "plain");
  ASSERT_THAT(ins->run(), IsOk());
  auto st = db->prepare("SELECT a FROM t");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->text(0), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(DbTest, ErrorsCarryTheDatabaseMessage) {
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
      auto inner = Transaction::begin(*db);
      ASSERT_THAT(inner, IsOk());
      ASSERT_THAT(db->run("INSERT INTO t VALUES (2, 2)"), IsOk());
    }  // inner rolled back alone
    {
      auto inner = Transaction::begin(*db);
      ASSERT_THAT(db->run("INSERT INTO t VALUES (3, 3)"), IsOk());
      ASSERT_THAT(inner->commit(), IsOk());
    }
    ASSERT_THAT(outer->commit(), IsOk());
  }
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(db->in_transaction());
}

}  // namespace
}  // namespace quip
