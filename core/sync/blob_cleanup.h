// Removal of media files that an apply left without use. The decision made during the page
// can be stale by the time the files go (a later record of the same page, or an ingest after
// the commit, may use the same digest), so each queued file is checked again just before it
// is removed, with the connection's lock held, so that nothing can start using it between the
// check and the removal.
#pragma once

#include <vector>

#include "store/app_state.h"
#include "store/meme_queries.h"

namespace quip::sync {

// The caller holds the lock. Removes the stored file and the thumbnail of each queued pair
// whose digest no meme and no project refers to now; a failing check keeps the file. Gives
// the number of pairs removed (whether or not the files were still there).
size_t remove_unreferenced_blobs(AppState& state, const std::vector<StoredFile>& queue);

}  // namespace quip::sync
