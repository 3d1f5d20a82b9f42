// What changed in the library since an answer a page holds: the connection's own log of the
// memes, binders and settings written through it, so that a page's reload after a change costs
// what changed instead of the whole library.
//
// The log lives in temporary objects of the connection (a clock and a table of changed keys,
// filled by triggers on every write, rolled back with the transaction that made it). Each
// answer the page is given carries a version: the connection's random epoch, the file's data
// version and the clock's reading. A version from another connection or process (a restart, a
// restore or move, which open a new connection), one read before another connection wrote to
// the file, or one older than the log still covers, cannot be answered with changes: the page
// then gets the whole library again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "util/result.h"

namespace quip {

// The clock, the log and their triggers; part of the connection's temporary objects.
Status create_change_log(Db& db);

// The version of what the connection holds now, for an answer being built under the same
// lock: every change logged so far is in it, and every later change is logged after it.
Result<std::string> current_version(Db& db);

// What was logged after a version.
struct LoggedChanges {
  int64_t since = 0;                   // the clock reading of the version
  std::vector<std::string> meme_ids;   // memes inserted, changed or deleted (any order)
  bool binders = false;                // a binder or a membership (a binder's count) changed
  bool settings = false;               // a setting was written or removed
};

// The changes after `version`, or nullopt when the log cannot tell (a version of another
// connection, malformed, stale, or read before another connection's write).
Result<std::optional<LoggedChanges>> changes_since(Db& db, std::string_view version);

// Forgets changes once the log holds more than `max_rows` keys: every version handed out
// before the latest one is then answered whole. Called after an answer has been built.
Status trim_change_log(Db& db, int64_t max_rows);

}  // namespace quip
