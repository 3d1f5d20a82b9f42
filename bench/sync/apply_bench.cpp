// sync_apply and library_apply with a 10,000-meme page: all new, all known, all deleted with
// 1,000 projects in the library; each against bare inserts of the same rows in one transaction,
// measured in the same run.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_library.h"
#include "store/meme_queries.h"
#include "sync/own_apply.h"
#include "sync/shared_apply.h"

namespace {

using namespace quip;
using quip::bench::BenchLibrary;
using quip::bench::Timer;

constexpr int kMemes = 10000;
constexpr int kProjects = 1000;

double bare_inserts(const std::vector<std::string>& shas) {
  BenchLibrary lib;
  lib.exec("INSERT INTO binders (id, name, shared, created_at) VALUES ('s1', 'S', 1, 1)");
  Timer t;
  auto lock = lib.db().lock();
  auto tx = Transaction::begin(lib.db());
  for (size_t i = 0; i < shas.size(); ++i) {
    NewMemeRow row;
    row.id = "m" + std::to_string(i);
    row.sha256 = shas[i];
    row.kind = "image";
    row.mime = "image/png";
    row.ext = "png";
    row.bytes = 10;
    row.title = "Title";
    row.slug = "title";
    row.created_at = static_cast<int64_t>(i);
    (void)insert_meme_row(lib.db(), row);
    (void)set_tags(lib.db(), row.id, {"a", "b"});
    auto st = lib.db().prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES ('s1', ?1, 1, 1)");
    st->bind(1, row.id);
    (void)st->run();
  }
  (void)tx->commit();
  return t.ms();
}

void add_projects(BenchLibrary& lib) {
  auto lock = lib.db().lock();
  auto tx = Transaction::begin(lib.db());
  for (int i = 0; i < kProjects; ++i) {
    auto st = lib.db().prepare("INSERT INTO projects (id, name, doc, created_at, updated_at, unsaved) "
                               "VALUES (?1, 'P', ?2, 1, 1, 1)");
    st->bind(1, "p" + std::to_string(i)).bind(2, "{\"layers\":[" + std::string(2000, ' ') + "]}");
    (void)st->run();
  }
  (void)tx->commit();
}

void shared_runs(double baseline) {
  BenchLibrary lib;
  lib.exec("INSERT INTO binders (id, name, shared, created_at) VALUES ('s1', 'S', 1, 1)");
  const auto shas = lib.add_blobs(kMemes, "shared ");
  std::vector<RemoteMeme> page(kMemes);
  for (int i = 0; i < kMemes; ++i) {
    RemoteMeme& r = page[static_cast<size_t>(i)];
    r.id = "m" + std::to_string(i);
    r.sha256 = shas[static_cast<size_t>(i)];
    r.kind = "image";
    r.mime = "image/png";
    r.ext = "png";
    r.bytes = 10;
    r.title = "Title";
    r.slug = "title";
    r.tags = {"a", "b"};
    r.owner_id = "acct";
    r.owner_name = "A";
    r.created_at = i;
  }
  Timer t1;
  auto n1 = sync::apply_shared_binder_changes(lib.state(), "s1", "me", page, 1);
  quip::bench::report("sync_apply, 10,000 new", t1.ms(), "bare inserts", baseline);
  Timer t2;
  auto n2 = sync::apply_shared_binder_changes(lib.state(), "s1", "me", page, 2);
  quip::bench::report("sync_apply, 10,000 known", t2.ms(), "bare inserts", baseline);
  add_projects(lib);
  for (auto& r : page) r.deleted = true;
  Timer t3;
  auto n3 = sync::apply_shared_binder_changes(lib.state(), "s1", "me", page, 3);
  quip::bench::report("sync_apply, 10,000 deleted, 1,000 projects", t3.ms(), "bare inserts", baseline);
  if (!n1.ok() || !n2.ok() || !n3.ok()) std::fprintf(stderr, "a shared apply failed\n");
}

void own_runs(double baseline) {
  BenchLibrary lib;
  lib.exec("INSERT INTO binders (id, name, shared, created_at, lib_dirty) VALUES ('p1', 'P', 0, 1, 0)");
  const auto shas = lib.add_blobs(kMemes, "own ");
  std::vector<InMeme> page(kMemes);
  for (int i = 0; i < kMemes; ++i) {
    InMeme& m = page[static_cast<size_t>(i)];
    m.id = "m" + std::to_string(i);
    m.sha256 = shas[static_cast<size_t>(i)];
    m.kind = "image";
    m.mime = "image/png";
    m.ext = "png";
    m.bytes = 10;
    m.created_at = i;
    m.data.title = "Title";
    m.data.slug = "title";
    m.data.tags = {"a", "b"};
    m.data.binders = {"p1"};
  }
  Timer t1;
  auto n1 = sync::apply_library_page(lib.state(), {}, page, 1);
  quip::bench::report("library_apply, 10,000 new", t1.ms(), "bare inserts", baseline);
  Timer t2;
  auto n2 = sync::apply_library_page(lib.state(), {}, page, 2);
  quip::bench::report("library_apply, 10,000 known", t2.ms(), "bare inserts", baseline);
  add_projects(lib);
  lib.exec("UPDATE memes SET lib_dirty = 0");
  for (auto& m : page) m.deleted = true;
  Timer t3;
  auto n3 = sync::apply_library_page(lib.state(), {}, page, 3);
  quip::bench::report("library_apply, 10,000 deleted, 1,000 projects", t3.ms(), "bare inserts", baseline);
  if (!n1.ok() || !n2.ok() || !n3.ok()) std::fprintf(stderr, "an own apply failed\n");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> shas;
  for (int i = 0; i < kMemes; ++i) shas.push_back(std::string(60, 'a') + std::to_string(1000 + i));
  const double baseline = bare_inserts(shas);
  quip::bench::report("bare inserts of 10,000 rows", baseline, "bare inserts", baseline);
  shared_runs(baseline);
  own_runs(baseline);
  return 0;
}
