// The library window's `bootstrap` answer: every meme, binder and setting in one pass over a
// snapshot of the library, written as text (the meme list of a large library is most of it), a
// block of the list at a time to a caller that passes each on as it comes. And one answer built
// ahead: at start the core has nothing to do while the library window's page loads, so it
// builds the answer the page will ask for first, and the page's ask takes it when nothing has
// been written to the database since. A window asks first for its first screen (a few hundred
// memes, read by index whatever the library's size) and draws it while the whole answer is
// built.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/app_handle.h"
#include "dispatch/call.h"
#include "store/app_state.h"
#include "store/db.h"
#include "util/result.h"

namespace quip::app {

// The meme list as records (the store's meme JSON) or in columns (store/meme_columns.h; a whole
// library's in blocks, a line each).
enum class BootstrapForm { List, Columns };

// The answer's JSON text, with the `version` of the library it holds (and in `revision`, when
// given, the main connection's revision it was read at). The database lock is held only while
// the version is read and a snapshot of the library taken on a read-only connection of its own;
// the memes, binders and settings are read from that snapshot, so that a library of a million
// memes keeps no other command waiting for seconds. The caller does not hold the lock.
// In columns, given `parts`, each block of the list is handed to it as soon as it is written, and
// the text returned is the answer's after the last block.
quip::Result<std::string> write_bootstrap_answer(quip::AppState& state, BootstrapForm form,
                                                 quip::DbRevision* revision = nullptr, const AnswerPart& parts = {});

// How many memes a window's first screen holds at most: more than the largest screen shows at
// the smallest card size (a 4K screen of 120-pixel cards shows about 580).
inline constexpr int64_t kFirstScreenMemes = 600;

// The answer of a window's first screen: as write_bootstrap_answer, but with only the first
// kFirstScreenMemes memes of the list and, after `version`, `total`, the number of memes in the
// whole library (the answer holds them all when it is not more). The caller holds the lock.
quip::Result<std::string> write_bootstrap_first(quip::AppState& state, BootstrapForm form);

// What changed since the answer of version `since`, in the columns form: `since`; `memes`,
// the memes added or changed, in the list's order; `next`, for each of them the id of the
// meme that follows it in the whole list (null for the last); `removed`, the ids of memes
// deleted; `binders` and `settings`, whole, only when any of them changed; then the media
// folders, `platform` and the new `version`, as in the whole answer. Nullopt when the log
// cannot tell (store/change_log.h) or so much changed that the whole answer is cheaper.
// The caller holds the database lock.
quip::Result<std::optional<std::string>> write_bootstrap_changes(quip::AppState& state, std::string_view since);

// The answer in columns (the form the pages ask for), built once ahead of the first ask, the
// first screen's answer before the whole one. The whole answer's blocks are kept as they are
// written until an ask takes them, or handed straight to the ask that streams them.
class BootstrapAhead {
 public:
  // Builds them now: the first screen under the database lock, the whole answer from a snapshot
  // (write_bootstrap_answer); nothing once the first whole ask has come.
  void build(quip::AppState& state);
  // The first screen's answer, when the database is as it was when it was read; given once.
  // The caller holds the database lock.
  std::optional<std::string> take_first(quip::AppState& state);
  // Returns once no build runs: a whole ask waits for the answer being built rather than read
  // the library a second time. The caller does not hold the database lock.
  void wait_while_building();
  // The whole answer built ahead, when the database is as it was then; given once, and only to
  // the first whole ask. The caller holds the database lock.
  std::optional<std::string> take(quip::AppState& state);
  // The first whole ask, streamed: when the database is as it was at the build's snapshot, the
  // blocks written so far and then each as it is written go to `parts`, and once the build is
  // done its text after them (or its failure, once a block has gone); nullopt when there is
  // nothing to give (no build, the database written since, or a build that failed before any
  // block went). The caller does not hold the database lock.
  std::optional<quip::Result<std::string>> stream(quip::AppState& state, const AnswerPart& parts);

 private:
  // Marks the whole answer asked for; whether what is built is still the library (the caller
  // holds both locks). What is not is dropped.
  bool still_current(quip::AppState& state);

  std::mutex mu_;
  std::condition_variable built_;
  bool asked_ = false;
  bool building_ = false;
  std::optional<quip::DbRevision> first_revision_;
  std::optional<std::string> first_;
  // The whole answer's snapshot revision, once taken; its blocks written and not yet given; the
  // text after them once built, or why it failed.
  std::optional<quip::DbRevision> revision_;
  std::vector<std::string> parts_;
  std::optional<std::string> rest_;
  std::string failure_;
  AnswerPart streaming_;  // the ask its blocks go to as they are written
  bool streamed_ = false;  // whether any block has gone to it
  bool dropped_ = false;  // the database was written before the ask: nothing more is kept
};

// Builds the answer ahead on a blocking worker, when the BootstrapAhead and AppState are managed.
void build_bootstrap_ahead(AppHandle& app);

}  // namespace quip::app
