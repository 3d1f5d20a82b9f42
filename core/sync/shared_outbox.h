// The push side of shared binders: what waits to reach the sync service (memberships not yet
// accepted, removals not yet seen, memes edited locally) and the acknowledgement of one item.
// Each function takes the connection's lock itself for all of its statements.
#pragma once

#include <string>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "store/app_state.h"
#include "store/json.h"
#include "util/result.h"

namespace quip::sync {

using MemberPair = std::pair<std::string, std::string>;  // binder id, meme id

struct SyncOutbox {
  std::vector<MemberPair> additions;
  std::vector<MemberPair> removals;
  std::vector<std::string> dirty;  // each meme once
};

// Reads the three lists whole, in the order the database gives them.
Result<SyncOutbox> read_sync_outbox(AppState& state);
// {"additions": [[b, m]...], "removals": [[b, m]...], "dirty": [m...]}, keys in that order.
Json sync_outbox_to_json(const SyncOutbox& outbox);

inline constexpr const char* kUnknownOpMessage = "unknown op";

// op "added", "rejected", "removed" or "clean" (compared byte for byte); anything else fails
// with "unknown op" and changes nothing. Rows that do not exist are no error. With
// `updated_at`, "clean" clears the mark only while the meme's `updated_at` still equals it, so
// an edit made after the sync client read the meme stays marked and is sent by a later pass.
Status mark_shared_item(AppState& state, std::string_view binder_id, std::string_view meme_id,
                        std::string_view op, std::optional<int64_t> updated_at = std::nullopt);

}  // namespace quip::sync
