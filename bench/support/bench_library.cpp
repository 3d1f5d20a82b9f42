/*
 * Sets up a library in a scratch folder and fills it in bulk, for benchmarks that need an AppState
 * or many rows. The constructor lays out the folders, opens the database and hands it to the
 * shared state, through which the other methods reach it. The free functions work on any Db:
 * numbered_meme makes a row without storing it, and fill_tagged_library inserts such rows with
 * their tags and binders.
 */
#include "support/bench_library.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "store/media_path.h"
#include "store/schema.h"
#include "util/sha256.h"
#include "util/uuid.h"

namespace quip::bench {

BenchLibrary::BenchLibrary() {
  state_ = std::make_shared<AppState>();
  state_->library_dir = dir_.path();
  state_->default_library_dir = dir_.path();
  state_->media_dir = dir_.path() / "media";
  state_->thumbs_dir = dir_.path() / "thumbs";
  state_->work_dir = dir_.path() / "work";
  std::filesystem::create_directories(state_->media_dir);
  std::filesystem::create_directories(state_->thumbs_dir);
  auto db = open_library_db(dir_.path());
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    std::abort();
  }
  state_->db = *db;
}

// The database closes before the folder goes.
BenchLibrary::~BenchLibrary() { state_.reset(); }

void BenchLibrary::exec(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().exec(sql);
  if (!st.ok()) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), st.error().c_str());
    std::abort();
  }
}

// File i holds the salt followed by i. Contents differ within a call, but two salts can meet: "a"
// with 11 and "a1" with 1 both give "a11", hence the same digest and path.
std::vector<std::string> BenchLibrary::add_blobs(int n, const std::string& salt) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string bytes = salt + std::to_string(i);
    const std::string sha = sha256_hex(bytes);
    const auto path = media_path(state_->media_dir, sha, "png");
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is written out before
    // its digest is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    out.push_back(sha);
  }
  return out;
}

// Sizes run from 50,000 to 549,999 bytes and then start over: meme 500,000 has 50,000 again.
NewMemeRow numbered_meme(int i) {
  NewMemeRow row;
  row.id = new_uuid();
  char digest[65];
  // Pads i + 1 to 64 hex digits, so meme 0 ends in 1 and meme 254 in ff; distinct numbers give
  // distinct digests.
  std::snprintf(digest, sizeof digest, "%064x", i + 1);
  // Sizes stay under the one from which the library window makes a picture's thumbnail itself
  // (600 KB): a settled library has none left to make, and these files are no real pictures, so
  // at a million memes every change tried, and failed, 40 of them while its frames were timed.
  row.file = {.sha256 = digest, .kind = MemeKind::Image, .mime = "image/png", .ext = "png",
      .bytes = 50000 + i % 500000, .width = 640, .height = 480};
  row.title = "Meme number " + std::to_string(i);
  row.slug = "meme-number-" + std::to_string(i);
  row.source_url = "https://example.com/m/" + std::to_string(i);
  row.created_at = 1700000000000 + i;
  return row;
}

namespace {

// Binds the values in order from ?1, all as strings; this is why the callers write their numbers
// into the SQL itself.
void run_or_abort(Db& db, const std::string& sql, std::initializer_list<std::string> values) {
  auto st = db.prepare(sql);
  if (!st.ok()) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), st.error().c_str());
    std::abort();
  }
  int i = 1;
  for (const auto& v : values) st->bind(i++, v);
  if (!st->run().ok()) {
    std::fprintf(stderr, "%s failed\n", sql.c_str());
    std::abort();
  }
}

}  // namespace

void fill_tagged_library(Db& db, int count) {
  auto lock = db.lock();
  auto tx = Transaction::begin(db);
  if (!tx.ok()) std::abort();
  const int binders = 40;
  for (int b = 0; b < binders; ++b) {
    run_or_abort(db, "INSERT INTO binders (id, name, position, created_at) VALUES (?1, ?2, 0, 0)",
                 {"binder-" + std::to_string(b), "Binder " + std::to_string(b)});
  }
  for (int i = 0; i < count; ++i) {
    const NewMemeRow row = numbered_meme(i);
    if (!insert_meme_row(db, row).ok()) std::abort();
    for (int t = 0; t < 5; ++t) {
      run_or_abort(db, "INSERT INTO tags (meme_id, tag) VALUES (?1, ?2)",
                   {row.id, "tag" + std::to_string((i * 7 + t * 131) % 5000)});
    }
    // Meme 38 goes into binder-38 and, as 55 % 40 is 15, into binder-15; meme 39 only into
    // binder-39.
    for (int m = 0; m < (i % 2 == 0 ? 2 : 1); ++m) {
      run_or_abort(db, "INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES (?1, ?2, 1)",
                   {"binder-" + std::to_string((i + m * 17) % binders), row.id});
    }
  }
  if (!tx->commit().ok()) std::abort();
}

}  // namespace quip::bench
