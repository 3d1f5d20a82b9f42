// The library window's `bootstrap` answer: every meme, binder and setting in one locked pass,
// written as text into one buffer (the meme list of a large library is most of it). And one
// answer built ahead: at start the core has nothing to do while the library window's page
// loads, so it builds the answer the page will ask for first, and the page's ask takes it
// when nothing has been written to the database since.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/app_handle.h"
#include "store/app_state.h"
#include "store/db.h"
#include "util/result.h"

namespace quip::app {

// The meme list as records (the store's meme JSON) or in columns (store/meme_columns.h).
enum class BootstrapForm { List, Columns };

// The answer's JSON text, with the `version` of the library it holds. The caller holds the
// database lock.
quip::Result<std::string> write_bootstrap_answer(quip::AppState& state, BootstrapForm form);

// What changed since the answer of version `since`, in the columns form: `since`; `memes`,
// the memes added or changed, in the list's order; `next`, for each of them the id of the
// meme that follows it in the whole list (null for the last); `removed`, the ids of memes
// deleted; `binders` and `settings`, whole, only when any of them changed; then the media
// folders, `platform` and the new `version`, as in the whole answer. Nullopt when the log
// cannot tell (store/change_log.h) or so much changed that the whole answer is cheaper.
// The caller holds the database lock.
quip::Result<std::optional<std::string>> write_bootstrap_changes(quip::AppState& state, std::string_view since);

// The answer in columns (the form the pages ask for), built once ahead of the first ask.
class BootstrapAhead {
 public:
  // Builds it now, taking the database lock; nothing once the first ask has come.
  void build(quip::AppState& state);
  // The answer built ahead, when the database is as it was then; given once, and only to the
  // first ask. The caller holds the database lock.
  std::optional<std::string> take(quip::AppState& state);

 private:
  std::mutex mu_;
  bool asked_ = false;
  std::optional<quip::DbRevision> revision_;
  std::string text_;
};

// Builds the answer ahead on a blocking worker, when the BootstrapAhead and AppState are managed.
void build_bootstrap_ahead(AppHandle& app);

}  // namespace quip::app
