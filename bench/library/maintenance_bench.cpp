// Backup, restore and move of a generated library against the standard tools on the same
// folder in the same run: `zip -0 -r` of the library folder (backup: every file stored, the
// database too, as the backup stores a database whose sample does not compress, and this one
// is mostly media-like blobs), unzip -q (restore), cp -r (move). Backup and restore alternate
// with their baselines seven times; prints min and median of each, the speed ratio (the tool's
// time over ours; the goal is at least 0.8), the archives' sizes and the peak resident memory
// before and after, which should stay flat.
//
//   bench_library_maintenance [scale]   (scale 1.0: 20,000 files of 50 KB + a 100 MB database,
//                                        then 200 files of 10 MB; smaller scales for a quick run)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "library/backup.h"
#include "library/move.h"
#include "library/restore.h"
#include "store/media_path.h"
#include "store/library.h"
#include "util/clock.h"
#include "util/sha256.h"
#include "support/timing.h"
#include "support/proc_status.h"

namespace fs = std::filesystem;

namespace {

namespace bench = quip::bench;

constexpr int kRounds = 7;

long peak_kib() { return static_cast<long>(quip::test::status_kb(0, "VmHWM")); }

void shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

void drop_folder(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Media files of `size` bytes (incompressible), stored under their digests, each with the meme
// that names it (a restore unpacks only the files its database names).
void make_media(quip::Db& db, const fs::path& media, long count, long size, std::mt19937_64& rng) {
  std::string buf(static_cast<size_t>(size), '\0');
  auto lock = db.lock();
  (void)db.exec("BEGIN");
  auto st = db.prepare(
      "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, created_at, updated_at) "
      "VALUES (?1, ?2, 'image', 'image/png', 'png', ?3, ?4, ?4)");
  for (long i = 0; i < count; ++i) {
    for (size_t k = 0; k + 8 <= buf.size(); k += 8) {
      const uint64_t v = rng();
      std::memcpy(&buf[k], &v, 8);
    }
    const std::string sha = quip::sha256_hex(buf);
    const fs::path p = quip::media_path(media, sha, "png");
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
    st->bind(1, "meme-" + std::to_string(i)).bind(2, sha).bind(3, static_cast<int64_t>(size)).bind(4, int64_t{i});
    (void)st->run();
    st->reset();
  }
  (void)db.exec("COMMIT");
}

// Blobs of the library's own schema (the seen table's embeddings), since a restore keeps only
// the rows of that schema.
void grow_database(quip::Db& db, long bytes) {
  auto lock = db.lock();
  (void)db.exec("BEGIN");
  auto st = db.prepare(
      "INSERT INTO seen (sha256, version, embedding, seen_at) VALUES (lower(hex(randomblob(32))), 1, randomblob(?1), 0)");
  for (long done = 0; done < bytes; done += 65536) {
    st->bind(1, static_cast<int64_t>(65536));
    (void)st->run();
    st->reset();
  }
  (void)db.exec("COMMIT");
}

void run_case(const char* label, long files, long size, long db_bytes) {
  const fs::path root = fs::temp_directory_path() / ("quip-bench-" + std::to_string(::getpid()));
  drop_folder(root);
  const fs::path app = root / "app";
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  fs::create_directories(root / "run");
  auto state = quip::open_app_state(app);
  if (!state.ok()) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return;
  }
  auto& s = **state;
  std::mt19937_64 rng(42);
  make_media(*s.db, s.media_dir, files, size, rng);
  grow_database(*s.db, db_bytes);
  shell("sync");
  std::printf("== %s: %ld files of %ld bytes, database %ld bytes\n", label, files, size, db_bytes);
  quip::ProgressThrottle progress([](uint64_t, uint64_t) {});
  const long mem0 = peak_kib();

  const auto backup = bench::alternate(
      kRounds,
      {[&] {
         auto r = quip::library::write_backup(*s.db, s.library_dir, root / "ours.zip", progress);
         if (!r.ok()) std::fprintf(stderr, "backup: %s\n", r.error().c_str());
       },
       [&] { fs::remove(root / "ours.zip"); }},
      {[&] { shell("cd " + q(s.library_dir) + " && zip -q -r -0 " + q(root / "theirs.zip") + " jestfolio.db media thumbs"); },
       [&] { fs::remove(root / "theirs.zip"); }});
  bench::report("backup", backup, "zip -0 -r of the library folder", bench::Goal::speed_at_least(0.8));
  {
    // The last round's archives.
    std::error_code ec;
    std::printf("  archives: ours %.1f MB, zip's %.1f MB\n", double(fs::file_size(root / "ours.zip", ec)) / 1e6,
                double(fs::file_size(root / "theirs.zip", ec)) / 1e6);
  }

  const auto restore = bench::alternate(
      kRounds,
      {[&] {
        auto r = quip::library::restore_library(root / "ours.zip", s.library_dir, s.default_library_dir, progress,
                                                quip::now_ms());
        if (!r.ok()) std::fprintf(stderr, "restore: %s\n", r.error().c_str());
      }},
      {[&] { shell("mkdir -p " + q(root / "unz") + " && cd " + q(root / "unz") + " && unzip -q " + q(root / "ours.zip")); },
       [&] { drop_folder(root / "unz"); }});
  bench::report("restore", restore, "unzip -q", bench::Goal::speed_at_least(0.8));

  // One run each: the move leaves the library in its new place.
  const auto move = bench::alternate(
      1,
      {[&] {
        auto r = quip::library::move_library(root / "moved", s.library_dir, s.default_library_dir, *s.db, progress);
        if (!r.ok()) std::fprintf(stderr, "move: %s\n", r.error().c_str());
      }},
      {[&] { shell("cp -r " + q(s.library_dir) + " " + q(root / "copied")); }});
  bench::report("move", move, "cp -r", bench::Goal::speed_at_least(0.8));
  std::printf("peak resident memory: %ld KiB before, %ld KiB after\n", mem0, peak_kib());
  state->reset();
  drop_folder(root);
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  run_case("many small files", static_cast<long>(20000 * scale), 50 * 1024, static_cast<long>(100e6 * scale));
  run_case("large files", static_cast<long>(200 * scale) > 0 ? static_cast<long>(200 * scale) : 1, 10 << 20, 1 << 20);
  return 0;
}
