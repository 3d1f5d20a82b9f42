// A throw-away library for benchmarks: its folder (removed at the end), the migrated database in
// an AppState, and bulk builders. Every failure aborts: a benchmark has no one to report to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/app_state.h"
#include "store/meme_queries.h"
#include "support/scratch.h"

namespace quip::bench {

class BenchLibrary {
 public:
  BenchLibrary();
  ~BenchLibrary();
  AppState& state() { return *state_; }
  std::shared_ptr<AppState> shared_state() { return state_; }
  Db& db() { return *state_->db; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  void exec(const std::string& sql);
  // Stored files with distinct contents; gives their digests.
  std::vector<std::string> add_blobs(int n, const std::string& salt);

 private:
  ScratchDir dir_;
  std::shared_ptr<AppState> state_;
};

// The i-th of a run of made-up picture memes: a fresh id, a digest from `i`, a numbered title, slug
// and source, created one millisecond after the one before it.
NewMemeRow numbered_meme(int i);

// Adds `count` numbered memes as people's libraries hold them: 5 tags each out of 5,000, every
// meme in one of 40 binders and every second one in another (one and a half memberships a
// meme), in one transaction. Takes the lock; a failure aborts.
void fill_tagged_library(Db& db, int count);

// The shape of what fill_tagged_library makes. Kept filled libraries are found by it, so raise
// it whenever that function fills differently; a schema change needs nothing: a kept library is
// upgraded in place, as the application upgrades a person's, before it is copied.
inline constexpr int kTaggedLibraryShape = 2;

}  // namespace quip::bench
