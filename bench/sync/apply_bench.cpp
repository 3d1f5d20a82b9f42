// sync_apply (a shared binder's page) and library_apply (the own library's page) with a
// 10,000-meme page: all new and all known, each against bare inserts of the same rows (meme,
// tags, membership) in one transaction; all deleted with 1,000 projects in the library, against
// bare deletes of the same rows in one transaction (goal: at most three times as long).
// Every run starts from a library of its own, built untimed.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/meme_queries.h"
#include "support/bench_library.h"
#include "support/timing.h"
#include "sync/own_apply.h"
#include "sync/shared_apply.h"
#include "util/sha256.h"

namespace {

using namespace quip;
using quip::bench::BenchLibrary;

constexpr int kMemes = 10000;
constexpr int kProjects = 1000;
constexpr int kRounds = 7;

// Both the pages built in main and the bare inserts take their ids from here ("m0" to "m9999"), so
// bare_deletes finds its rows by the same numbering.
std::string meme_id(int i) { return "m" + std::to_string(i); }

// The page's rows written directly, as the baseline does.
void bare_inserts(BenchLibrary& lib, const std::vector<std::string>& shas, const char* binder) {
  // The lock is declared before the transaction, so on leaving the function the transaction object
  // is destroyed first, while the lock is still held.
  auto lock = lib.db().lock();
  auto tx = Transaction::begin(lib.db());
  for (size_t i = 0; i < shas.size(); ++i) {
    // These values repeat what the pages in main carry (title, slug, tags, file fields,
    // created_at), so that the baseline writes the same rows. Change one and the other must
    // follow, or the ratio compares different work.
    NewMemeRow row;
    row.id = meme_id(static_cast<int>(i));
    row.file = {.sha256 = shas[i], .kind = MemeKind::Image, .mime = "image/png", .ext = "png",
        .bytes = 10};
    row.title = "Title";
    row.slug = "title";
    row.created_at = static_cast<int64_t>(i);
    (void)insert_meme_row(lib.db(), row);
    (void)set_tags(lib.db(), row.id, {"a", "b"});
    // Prepared anew for each row, so the preparation is part of the baseline's time. The binder
    // row must already be there; fresh in run_kind inserts it before any run.
    auto st = lib.db().prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES (?1, ?2, 1, 1)");
    st->bind(1, binder).bind(2, row.id);
    (void)st->run();
  }
  (void)tx->commit();
}

// Deletes by id alone, so the library must have been filled under meme_id's names. An id without a
// row would delete nothing and still count as a run statement.
void bare_deletes(BenchLibrary& lib) {
  auto lock = lib.db().lock();
  auto tx = Transaction::begin(lib.db());
  for (int i = 0; i < kMemes; ++i) {
    auto st = lib.db().prepare("DELETE FROM memes WHERE id = ?1");
    st->bind(1, meme_id(i));
    (void)st->run();
  }
  (void)tx->commit();
}

void add_projects(BenchLibrary& lib) {
  auto lock = lib.db().lock();
  auto tx = Transaction::begin(lib.db());
  for (int i = 0; i < kProjects; ++i) {
    auto st = lib.db().prepare("INSERT INTO projects (id, name, doc, created_at, updated_at, unsaved) "
                               "VALUES (?1, 'P', ?2, 1, 1, 1)");
    // Each document is valid JSON with an empty layers array: 11 characters, 2,000 spaces and 2
    // more, 2,013 in all. A thousand of them give about 2 MB of project text that names no meme.
    st->bind(1, "p" + std::to_string(i)).bind(2, "{\"layers\":[" + std::string(2000, ' ') + "]}");
    (void)st->run();
  }
  (void)tx->commit();
}

// One kind of apply: its binder, and the page applied as it is and with every meme deleted.
struct ApplyKind {
  // Serves three purposes: the label of the report, the salt of the stored files and the name in
  // the failure message.
  const char* name;
  const char* binder;         // the binder the page's memes belong to
  const char* binder_insert;  // the statement that makes it
  // Answers true on success.
  std::function<bool(BenchLibrary&, bool deleted, int64_t cursor)> apply;
};

// The stored files of the page: the same contents, and so the same digests, in every library.
std::vector<std::string> page_files(BenchLibrary& lib, const char* salt) { return lib.add_blobs(kMemes, salt); }

// Both sides of every comparison share the one lib and shas, captured by reference. This works
// because a side's preparation runs right before its own timed run and replaces whatever the other
// side left behind.
void run_kind(const ApplyKind& kind) {
  std::unique_ptr<BenchLibrary> lib;
  std::vector<std::string> shas;
  auto fresh = [&] {
    // The old library is destroyed before the next is constructed, so two never exist at once.
    lib.reset();
    lib = std::make_unique<BenchLibrary>();
    lib->exec(kind.binder_insert);
    // The salt is the same text that main passes to digests() for this kind, so the two must be
    // changed together.
    shas = page_files(*lib, kind.name);
  };
  bool failed = false;
  // The flag only ever goes from false to true, and applies made during preparation count as well,
  // so one failure in any round is still known at the end.
  auto apply = [&](bool deleted, int64_t cursor) { failed |= !kind.apply(*lib, deleted, cursor); };
  const bench::Side inserts{[&] { bare_inserts(*lib, shas, kind.binder); }, fresh};
  const std::string page = bench::grouped(kMemes);

  const auto fresh_page = bench::alternate(kRounds, {[&] { apply(false, 1); }, fresh}, inserts);
  bench::report(std::string(kind.name) + ", " + page + " new", fresh_page, "bare inserts of the same rows");

  // The untimed preparation applies the page once at cursor 1; the timed call then brings the same
  // memes again at cursor 2 and finds every one present.
  const auto known = bench::alternate(kRounds,
                                      {[&] { apply(false, 2); },
                                       [&] {
                                         fresh();
                                         apply(false, 1);
                                       }},
                                      inserts);
  bench::report(std::string(kind.name) + ", " + page + " known", known, "bare inserts of the same rows");

  const auto deleted = bench::alternate(kRounds,
                                        {[&] { apply(true, 3); },
                                         [&] {
                                           fresh();
                                           apply(false, 1);
                                           add_projects(*lib);
                                           // Clears the mark on every meme, so that none counts as
                                           // a local change still waiting to go out when the
                                           // deletions arrive.
                                           lib->exec("UPDATE memes SET lib_dirty = 0");
                                         }},
                                        {[&] { bare_deletes(*lib); },
                                         [&] {
                                           // The baseline's library is filled by bare inserts
                                           // instead of an apply, but gets the same projects, so
                                           // both sides delete from a library with 1,000 of them.
                                           fresh();
                                           bare_inserts(*lib, shas, kind.binder);
                                           add_projects(*lib);
                                         }});
  // The goal is a ratio of times, ours over the baseline's: 240 ms against 100 ms gives 2.4 and
  // meets it, 350 ms gives 3.5 and misses.
  bench::report(std::string(kind.name) + ", " + page + " deleted, " + bench::grouped(kProjects) + " projects",
                deleted, "bare deletes of the same rows", bench::Goal::time_at_most(3));
  if (failed) std::fprintf(stderr, "a %s failed\n", kind.name);
  lib.reset();
}

// Hashes the salt followed by the index, as in "sync_apply0", "sync_apply1" and so on. Called once
// per kind before any run, so this hashing is in no measurement.
std::vector<std::string> digests(const char* salt) {
  std::vector<std::string> out;
  for (int i = 0; i < kMemes; ++i) out.push_back(sha256_hex(salt + std::to_string(i)));
  return out;
}

}  // namespace

int main() {
  const auto shared_shas = digests("sync_apply");
  run_kind({"sync_apply", "s1", "INSERT INTO binders (id, name, shared, created_at) VALUES ('s1', 'S', 1, 1)",
            [&](BenchLibrary& lib, bool deleted, int64_t cursor) {
              // The page is built inside the callback, so filling its 10,000 entries is part of
              // each timed apply.
              std::vector<RemoteMeme> page(kMemes);
              for (int i = 0; i < kMemes; ++i) {
                RemoteMeme& r = page[static_cast<size_t>(i)];
                r.id = meme_id(i);
                r.file = {.sha256 = shared_shas[static_cast<size_t>(i)], .kind = MemeKind::Image,
                    .mime = "image/png", .ext = "png", .bytes = 10};
                r.title = "Title";
                r.slug = "title";
                r.tags = {"a", "b"};
                r.owner_id = "acct";
                r.owner_name = "A";
                r.created_at = i;
                // A deleted entry keeps all its other fields; only this flag differs between the
                // page that adds and the one that deletes.
                r.deleted = deleted;
              }
              return sync::apply_shared_binder_changes(lib.state(), "s1", "me", page, cursor).ok();
            }});
  const auto own_shas = digests("library_apply");
  run_kind({"library_apply", "p1", "INSERT INTO binders (id, name, shared, created_at, lib_dirty) VALUES ('p1', 'P', 0, 1, 0)",
            [&](BenchLibrary& lib, bool deleted, int64_t cursor) {
              std::vector<InMeme> page(kMemes);
              for (int i = 0; i < kMemes; ++i) {
                InMeme& m = page[static_cast<size_t>(i)];
                m.id = meme_id(i);
                m.file = {.sha256 = own_shas[static_cast<size_t>(i)], .kind = MemeKind::Image,
                    .mime = "image/png", .ext = "png", .bytes = 10};
                m.created_at = i;
                m.data.title = "Title";
                m.data.slug = "title";
                m.data.tags = {"a", "b"};
                // Here each meme names its binder itself, whereas the shared apply above gets the
                // binder as an argument. The id must match the one in the insert statement.
                m.data.binders = {"p1"};
                m.deleted = deleted;
              }
              return sync::apply_library_page(lib.state(), {}, page, cursor).ok();
            }});
  return 0;
}
