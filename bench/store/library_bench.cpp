// A library of 100,000 memes (5 tags each, 150,000 memberships over 40 binders): opening it at
// start-up, load_memes with its JSON written, load_meme and a delete, each against a bare
// SELECT of the same rows on a raw connection, the two alternating in the same run (min and
// median of each, and the time ratio).  Usage: bench_store_library [memes]
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "store/library.h"
#include "store/meme_queries.h"
#include "store/records.h"
#include "store/schema.h"
#include "support/scratch.h"
#include "support/timing.h"
#include "util/uuid.h"
#include "support/bench_library.h"

using namespace quip;
using quip::bench::numbered_meme;
namespace fs = std::filesystem;

namespace {

// Ends the program with status 1 at the first failed setup step, since timings over a half-built
// library would mean nothing.
void check(const Status& st, const char* what) {
  if (!st.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, st.error().c_str());
    std::exit(1);
  }
}

// Fills the library under one lock and in one transaction, so the build pays for a single commit
// rather than one per row. The returned ids are in insertion order: ids[i] belongs to
// numbered_meme(i).
std::vector<std::string> build_library(Db& db, int memes) {
  auto lock = db.lock();
  std::vector<std::string> ids;
  auto tx = Transaction::begin(db);
  // The fixed seed gives the same digests on every run; the meme ids still differ, as
  // numbered_meme draws a fresh one each time.
  std::mt19937_64 rng(7);
  const int binders = 40;
  for (int b = 0; b < binders; ++b) {
    auto st = db.prepare("INSERT INTO binders (id, name, position, created_at) VALUES (?1, ?2, ?3, ?3)");
    // ?3 stands twice in the statement, so b becomes both the position and the creation time.
    st->bind(1, "binder-" + std::to_string(b)).bind(2, "Binder " + std::to_string(b)).bind(3, int64_t{b});
    check(st->run().ok() ? ok_status() : error("insert binder"), "binder");
  }
  for (int i = 0; i < memes; ++i) {
    NewMemeRow row = numbered_meme(i);
    const std::string id = row.id;
    ids.push_back(id);
    // Replaces the counting digest from numbered_meme with 64 random hex digits, one from the low
    // four bits of each draw, so that digests are spread out as real hashes are. The 65th char
    // ends the string for the assignment below.
    char sha[65];
    for (int k = 0; k < 64; ++k) sha[k] = "0123456789abcdef"[rng() & 15];
    sha[64] = 0;
    row.file.sha256 = sha;
    check(insert_meme_row(db, row), "insert");
    for (int t = 0; t < 5; ++t) {
      auto st = db.prepare("INSERT INTO tags (meme_id, tag) VALUES (?1, ?2)");
      // The five tags of a meme lie 131 apart, modulo 5000: meme 0 gets tag0, tag131, tag262,
      // tag393 and tag524. The widest offset, 524, is below 5000, so no meme gets the same tag
      // twice.
      st->bind(1, id).bind(2, "tag" + std::to_string((i * 7 + t * 131) % 5000));
      if (!st->run().ok()) std::exit(1);
    }
    // 150,000 memberships: every meme in one binder, every second in another.
    const int memberships = (i % 2 == 0) ? 2 : 1;
    for (int m = 0; m < memberships; ++m) {
      auto st = db.prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES (?1, ?2, 1)");
      // Meme 30 lands in binder-30 and, as (30 + 17) % 40 is 7, in binder-7. A shift of 17 never
      // comes back to the same one of 40 binders, so the two memberships of a meme are distinct.
      st->bind(1, "binder-" + std::to_string((i + m * 17) % binders)).bind(2, id);
      if (!st->run().ok()) std::exit(1);
    }
  }
  check(tx->commit(), "commit");
  return ids;
}

// Steps every row reading every column, the least any reader of these rows must do.
size_t bare_select(sqlite3* conn, const std::string& sql, const std::string* param = nullptr) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr);
  // SQLITE_STATIC makes SQLite use the caller's bytes without copying them, so *param must live
  // until the statement is finalized.
  if (param) sqlite3_bind_text(st, 1, param->data(), static_cast<int>(param->size()), SQLITE_STATIC);
  size_t touched = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) {
      // The type is asked for first because SQLite leaves it undefined after a conversion. Text
      // adds its length, other values the low bit of their integer form, so every column is read
      // whatever it holds.
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) touched += static_cast<size_t>(sqlite3_column_bytes(st, c));
      else touched += static_cast<size_t>(sqlite3_column_int64(st, c) & 1);
    }
  }
  sqlite3_finalize(st);
  return touched;
}

// Both statements take their columns from kMemeColumns, so a column added there is read by the
// baseline as well.
const std::string kSelectAll = std::string("SELECT ") + kMemeColumns + " FROM memes ORDER BY created_at DESC";
const std::string kSelectOne = std::string("SELECT ") + kMemeColumns + " FROM memes WHERE id = ?1";

}  // namespace

int main(int argc, char** argv) {
  const int memes = argc > 1 ? std::atoi(argv[1]) : 100000;
  // Declared before the connections, so it is destroyed after them and the folder goes last.
  bench::ScratchDir scratch;
  const fs::path dir = scratch.path();
  std::vector<std::string> ids;
  {
    // The handle that built the library lives only in this block, so the start-up rounds below
    // open the library afresh.
    auto db = open_library_db(dir);
    if (!db.ok()) return 1;
    std::printf("building a library of %d memes...\n", memes);
    const double build = bench::time_once([&] { ids = build_library(**db, memes); });
    std::printf("built in %.1f s\n\n", build);
  }

  // One plain connection serves the baselines after start-up. It bypasses Db, and so its lock and
  // wrappers. Without SQLITE_OPEN_CREATE, a missing file is an error rather than a new empty
  // database.
  sqlite3* raw = nullptr;
  sqlite3_open_v2((dir / "jestfolio.db").c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);

  // Start-up: open and migrate (a no-op on a current layout) against a bare open and count.
  bench::report("open the library at start-up",
                bench::alternate(5,
                                 {[&] {
                                   auto db = open_library_db(dir);
                                   if (!db.ok()) std::exit(1);
                                 }},
                                 {[&] {
                                   // Opens a connection of its own, since the open is part of what
                                   // is measured. SQLite reads the file lazily, so the count over
                                   // sqlite_master is what makes it load the schema.
                                   sqlite3* c = nullptr;
                                   sqlite3_open_v2((dir / "jestfolio.db").c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
                                   bare_select(c, "PRAGMA journal_mode=WAL");
                                   bare_select(c, "SELECT COUNT(*) FROM sqlite_master");
                                   sqlite3_close(c);
                                 }}),
                "a bare open and count");

  // Stays open to the end of main; db refers to what it holds.
  auto opened = open_library_db(dir);
  Db& db = **opened;
  const fs::path media = dir / "media";

  // Reads all memes, tags and memberships. The next three reports share this baseline, so their
  // ratios can be set against each other to see how load_memes and the JSON writer split the
  // whole.
  const bench::Side all_base{[&] {
    bare_select(raw, kSelectAll);
    bare_select(raw, "SELECT meme_id, tag FROM tags ORDER BY meme_id, tag");
    bare_select(raw, "SELECT meme_id, binder_id FROM binder_memes");
  }};
  const std::string bare_all = "bare SELECTs of the same rows";
  size_t json_bytes = 0;
  bench::report("load_memes + write_memes_json", bench::alternate(3, {[&] {
    auto lock = db.lock();
    auto list = load_memes(db, media);
    if (!list.ok()) std::exit(1);
    json_bytes = write_memes_json(*list).size();
  }}, all_base), bare_all);
  bench::report("  of which load_memes", bench::alternate(3, {[&] {
    auto lock = db.lock();
    if (!load_memes(db, media).ok()) std::exit(1);
  }}, all_base), bare_all);
  {
    // The list is loaded once, outside the timed function, so only the writing of the JSON is
    // measured.
    auto lock = db.lock();
    auto list = load_memes(db, media);
    bench::report("  of which write_memes_json",
                  bench::alternate(3, {[&] { json_bytes = write_memes_json(*list).size(); }}, all_base), bare_all);
  }
  std::printf("  (%zu memes, %.1f MB of JSON)\n", ids.size(), static_cast<double>(json_bytes) / 1e6);

  // A fixed seed picks the same positions on every run. Draws are with replacement, so an id may
  // occur more than once.
  std::mt19937 rng(3);
  std::vector<std::string> sample;
  for (int i = 0; i < 1000; ++i) sample.push_back(ids[rng() % ids.size()]);
  // Three statements per id, the single-meme counterpart of all_base: the row, its tags and its
  // memberships.
  auto one_base = [&] {
    for (const auto& id : sample) {
      bare_select(raw, kSelectOne, &id);
      bare_select(raw, "SELECT tag FROM tags WHERE meme_id = ?1 ORDER BY tag", &id);
      bare_select(raw, "SELECT binder_id FROM binder_memes WHERE meme_id = ?1", &id);
    }
  };
  auto one_ours = [&] {
    // Taken once for the whole sample, so the cost of locking is spread over 1,000 loads.
    auto lock = db.lock();
    for (const auto& id : sample) {
      auto m = load_meme(db, media, id);
      // An id that is not found also ends the run: a miss would be timed as if it were a load.
      if (!m.ok() || !m->has_value()) std::exit(1);
    }
  };
  const std::string n_sample = bench::grouped(static_cast<long long>(sample.size()));
  bench::report("load_meme of " + n_sample + " memes", bench::alternate(3, {one_ours}, {one_base}),
                "bare SELECTs of their rows");

  // Deletes run inside a transaction that is rolled back, so every round sees the same rows
  // and the time is the statements' own, not the disk flush of a commit.
  std::vector<std::string> victims(sample.begin(), sample.begin() + 200);
  auto del_base = [&] {
    for (const auto& id : victims) {
      bare_select(raw, "SELECT sha256, ext FROM memes WHERE id = ?1", &id);
      bare_select(raw, "SELECT * FROM binder_memes WHERE meme_id = ?1", &id);
      bare_select(raw, "SELECT * FROM tags WHERE meme_id = ?1", &id);
    }
  };
  auto del_ours = [&] {
    auto lock = db.lock();
    auto tx = Transaction::begin(db);
    for (const auto& id : victims) {
      if (!delete_meme_row(db, id).ok()) std::exit(1);
    }
    // Puts the victims back. They are part of sample, which one_ours loads again further down and
    // expects to find whole.
    tx->rollback();
  };
  const std::string n_victims = bench::grouped(static_cast<long long>(victims.size()));
  bench::report("delete_meme_row of " + n_victims + " memes", bench::alternate(3, {del_ours}, {del_base}),
                "bare SELECTs of their rows");

  // The same two without the index on binder_memes(meme_id), to show what it saves.
  {
    // The lock is given back at the end of the block, before one_ours and del_ours take it
    // themselves.
    auto lock = db.lock();
    check(db.exec("DROP INDEX binder_memes_meme"), "drop index");
  }
  // The raw connection reads the same file, so the baseline has lost the index too. What the index
  // saves shows in the times against the earlier reports, not in this ratio alone. With a single
  // round, min and median are equal.
  bench::report("load_meme of " + n_sample + " memes without the membership index",
                bench::alternate(1, {one_ours}, {one_base}), "bare SELECTs of their rows");
  bench::report("delete_meme_row of " + n_victims + " memes without the membership index",
                bench::alternate(1, {del_ours}, {del_base}), "bare SELECTs of their rows");
  {
    auto lock = db.lock();
    check(db.exec("CREATE INDEX IF NOT EXISTS binder_memes_meme ON binder_memes(meme_id)"), "index");
  }
  sqlite3_close(raw);
  return 0;
}
