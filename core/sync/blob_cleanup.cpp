// The checked removal of queued media files after an apply.
#include "sync/blob_cleanup.h"

#include "media/remove.h"

namespace quip::sync {

size_t remove_unreferenced_blobs(AppState& state, const std::vector<StoredFile>& queue) {
  size_t removed = 0;
  for (const StoredFile& file : queue) {
    auto unused = blob_unreferenced(*state.db, file.sha256);
    if (!unused.ok() || !*unused) continue;
    remove_media_files(state, file.sha256, file.ext);
    ++removed;
  }
  return removed;
}

}  // namespace quip::sync
