// The push side of the user's own library: one batch of own memes and private binders whose
// change counter `lib_dirty` is above 0, each with the value it was read at (`seen`), the
// queued deletions, and the acknowledgement that clears a counter only where it still holds
// `seen`, so a change made while a batch is on its way waits for a later batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/app_state.h"
#include "store/json.h"
#include "store/meme_file.h"
#include "sync/records.h"
#include "store/rows.h"
#include "util/result.h"

namespace quip::sync {

inline constexpr int64_t kMaxOutboxBatch = 50;
inline constexpr int64_t kMaxRemovalBatch = 200;

struct OutboxMeme {
  std::string id;
  MemeFile file;
  int64_t created_at = 0;
  Data data;  // layers.doc in placeholder form
  int64_t seen = 0;
};

struct LibraryOutbox {
  std::vector<OutboxMeme> memes;  // oldest created_at first
  std::vector<LibraryBinderRow> binders;
  std::vector<std::string> removed_memes;
  std::vector<std::string> removed_binders;
  int64_t pending = 0;
};

// The batch size for a requested limit: 0 counts as 1, above 50 as 50.
int64_t outbox_batch_size(uint64_t limit);

// Takes the lock for all its statements; a failure answers no part of the batch.
Result<LibraryOutbox> read_library_outbox(AppState& state, uint64_t limit);
Json library_outbox_to_json(const LibraryOutbox& outbox);

// Takes the lock; each statement commits by itself, the first failure ends it.
Status mark_library_sent(AppState& state, const Sent& sent);

// ---- Queries (the caller holds the lock) ----
// Ids of the non-shared binders that hold the meme, in id order.
Result<std::vector<std::string>> own_binder_ids(Db& db, std::string_view meme_id);
// At most 200 queued deletions of one kind ("meme" or "binder").
Result<std::vector<std::string>> list_lib_removals(Db& db, std::string_view kind);
// Own memes whose lib_dirty is above 0 (a count the connection keeps, read in constant time).
Result<int64_t> count_pending_memes(Db& db);
// The meme's newest project as Layers with its document in placeholder form, or nullopt when
// it has none or the newest one holds no layers saved to the meme.
Result<std::optional<Layers>> outbound_layers(Db& db, const std::filesystem::path& media_dir,
                                              std::string_view meme_id);

}  // namespace quip::sync
