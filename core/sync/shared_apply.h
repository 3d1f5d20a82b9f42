// The pull side of a shared binder: merging one page of the binder's change feed into the
// library. Memberships are added and confirmed, memes of other accounts inserted, updated and
// deleted, the binder's cursor stored; media files that nothing uses any more are removed
// after the commit. The whole page is one transaction: a failure leaves nothing of it behind
// and the cursor unchanged. The own-library triggers stay active, so a change to a meme
// without an owner raises its own-library mark as a local edit would.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/app_state.h"
#include "sync/records.h"
#include "util/result.h"

namespace quip::sync {

// Takes the connection's lock itself. Gives the count of changes: memberships deleted, media
// replacements and memberships upserted (the caller announces library-changed when above 0).
Result<uint64_t> apply_shared_binder_changes(AppState& state, std::string_view binder_id,
                                             std::string_view me,
                                             const std::vector<RemoteMeme>& memes,
                                             int64_t cursor);

}  // namespace quip::sync
