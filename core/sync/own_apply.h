// The pull side of the user's own library: merging one page of the own-library change feed
// in one transaction, binders first, then memes, then the cursor (setting libraryCursor).
// The upload triggers are silenced by a row in temp.lib_quiet for the page; every upload mark
// that the merge needs is written explicitly. Rules: a record with unpushed local changes is
// not overwritten (binder deletions excepted); memes with an owner and shared binders are left
// to shared-binder sync; a new record that duplicates a local one (a private binder of the
// same name ignoring case; an own meme of the same digest and template) merges with it under
// the smaller id, the losing id queued for deletion on the service.
#pragma once

#include <cstdint>
#include <vector>

#include "store/app_state.h"
#include "sync/records.h"
#include "util/result.h"

namespace quip::sync {

// Takes the connection's lock itself. Gives the change count (each binder and meme applied
// adds 1); after a failure nothing of the page is stored. Media files left without use are
// removed after the commit.
Result<uint64_t> apply_library_page(AppState& state, const std::vector<InBinder>& binders,
                                    const std::vector<InMeme>& memes, int64_t cursor);

// The setting key of the own-library feed cursor.
inline constexpr const char* kLibraryCursorKey = "libraryCursor";

}  // namespace quip::sync
