// Binders and memberships: the ordered binder list with member counts, and adding or
// removing one membership with the bookkeeping that shared binders need (synced flags and
// queued removals). The caller holds the connection's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/meme_queries.h"
#include "store/records.h"
#include "util/result.h"

namespace quip {

// Private binders before shared ones, each by position then created_at.
Result<std::vector<Binder>> load_binders(Db& db);
// add = true adds the membership (synced 0 for a shared binder, 1 otherwise) and drops a
// queued removal of the pair; add = false removes it and, for a shared binder whose row was
// deleted, queues the removal.
Status apply_membership(Db& db, std::string_view binder_id, std::string_view meme_id, bool add);

// Inserts the binder at the end of the list (its name trimmed), or updates its name, emoji and
// shared flag (owner and invite code only when given; members only when `members_json` is
// given, a new binder starting with "[]"). A binder that turns shared has its memberships marked unsynced, so they
// reach the binder's peers. One transaction; answers whether the stored row changed.
Result<bool> upsert_binder(Db& db, const BinderUpsert& binder, const std::optional<std::string>& members_json,
                           int64_t now_ms);

// Deletes the binder, its memberships and its queued removals in one transaction. With
// `drop_others`, memes of other people that are in no other binder are deleted as well; their
// files are answered for the caller to remove once the change is committed.
Result<std::vector<StoredFile>> delete_binder(Db& db, std::string_view id, bool drop_others);

}  // namespace quip
