// The count of own memes waiting for the outbox, which the connection keeps instead of counting
// the rows each time: random writes of every kind that moves it (inserts and deletes, counters
// raised, cleared and acknowledged, owners set and cleared, rolled-back transactions and
// savepoints, a quiet page) against the plain count after each one.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "store/schema.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"
#include "sync/own_outbox.h"

using quip::test::IsOk;

namespace quip::sync {
namespace {

using test::TempLibrary;

int64_t kept_count(TempLibrary& lib) {
  auto lock = lib.db().lock();
  auto n = count_pending_memes(lib.db());
  EXPECT_THAT(n, IsOk()) << (n.ok() ? "" : n.error());
  return n.ok() ? *n : -1;
}

int64_t plain_count(TempLibrary& lib) {
  return lib.scalar("SELECT COUNT(*) FROM memes WHERE owner_id IS NULL AND lib_dirty > 0");
}

void run(TempLibrary& lib, const std::string& sql) {
  auto lock = lib.db().lock();
  auto st = lib.db().exec(sql);
  ASSERT_THAT(st, IsOk()) << sql << ": " << st.error();
}

TEST(PendingCount, FollowsEveryWriteThatMovesIt) {
  TempLibrary lib;
  std::mt19937 rng(4242);
  int next_id = 0;
  auto some_id = [&] { return "'m" + std::to_string(next_id ? rng() % next_id : 0) + "'"; };
  auto insert = [&](bool own, int dirty) {
    const std::string id = "m" + std::to_string(next_id++);
    return "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, owner_id, lib_dirty, created_at, updated_at) "
           "VALUES ('" + id + "', 'sha-" + id + "', 'image', 'image/png', 'png', 1, " +
           (own ? std::string("NULL") : "'acct'") + ", " + std::to_string(dirty) + ", " +
           std::to_string(next_id) + ", 1)";
  };
  std::string trace;
  for (int step = 0; step < 600; ++step) {
    const int op = static_cast<int>(rng() % 11);
    std::string sql;
    switch (op) {
      case 0: sql = insert(true, 1); break;
      case 1: sql = insert(true, static_cast<int>(rng() % 3)); break;
      case 2: sql = insert(false, 1); break;
      case 3: sql = "DELETE FROM memes WHERE id = " + some_id(); break;
      case 4: sql = "UPDATE memes SET lib_dirty = 0 WHERE id = " + some_id(); break;
      case 5: sql = "UPDATE memes SET title = 'edited " + std::to_string(step) + "' WHERE id = " + some_id(); break;
      case 6: sql = "UPDATE memes SET owner_id = CASE WHEN owner_id IS NULL THEN 'acct' END WHERE id = " + some_id(); break;
      case 7:
        sql = "BEGIN; " + insert(true, 1) + "; UPDATE memes SET lib_dirty = 0 WHERE id = " + some_id() +
              "; DELETE FROM memes WHERE id = " + some_id() + "; ROLLBACK";
        break;
      case 8:
        sql = "BEGIN; SAVEPOINT s; " + insert(true, 2) + "; UPDATE memes SET lib_dirty = lib_dirty + 1; "
              "ROLLBACK TO s; " + insert(true, 1) + "; COMMIT";
        break;
      case 9:
        sql = "INSERT INTO temp.lib_quiet VALUES (1); UPDATE memes SET lib_dirty = 4 WHERE id = " + some_id() +
              "; DELETE FROM temp.lib_quiet";
        break;
      case 10: {
        // One batch through the outbox and its acknowledgement.
        auto out = read_library_outbox(lib.state(), 1 + rng() % 7);
        ASSERT_THAT(out, IsOk());
        EXPECT_EQ(out->pending, plain_count(lib));
        Sent sent;
        for (const auto& m : out->memes) sent.memes.emplace_back(m.id, m.seen);
        ASSERT_THAT(mark_library_sent(lib.state(), sent), IsOk());
        sql = "outbox batch of " + std::to_string(out->memes.size());
        break;
      }
      default: FAIL();
    }
    if (op != 10) run(lib, sql);
    trace += std::to_string(step) + ": " + sql + "\n";
    ASSERT_EQ(kept_count(lib), plain_count(lib)) << trace;
  }
  EXPECT_GT(plain_count(lib), 0);

  // Another connection counts the first time it is asked, not as it opens: what it wrote
  // before then is in that count, and what it writes after is kept by its triggers.
  auto other = open_library_db(lib.dir());
  ASSERT_THAT(other, IsOk());
  auto lock = (*other)->lock();
  ASSERT_THAT((*other)->exec(insert(true, 1) + "; " + insert(false, 1) + "; UPDATE memes SET lib_dirty = 0 WHERE id = " + some_id()), IsOk());
  for (int round = 0; round < 3; ++round) {
    auto n = count_pending_memes(**other);
    ASSERT_THAT(n, IsOk());
    EXPECT_EQ(*n, plain_count(lib)) << "round " << round;
    ASSERT_THAT((*other)->exec(insert(true, 1)), IsOk());
  }
}

}  // namespace
}  // namespace quip::sync
