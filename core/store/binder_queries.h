// Binders and memberships: the ordered binder list with member counts, and adding or
// removing one membership with the bookkeeping that shared binders need (synced flags and
// queued removals). The caller holds the connection's lock.
#pragma once

#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/records.h"
#include "util/result.h"

namespace quip {

// Private binders before shared ones, each by position then created_at.
Result<std::vector<Binder>> load_binders(Db& db);
// add = true adds the membership (synced 0 for a shared binder, 1 otherwise) and drops a
// queued removal of the pair; add = false removes it and, for a shared binder whose row was
// deleted, queues the removal.
Status apply_membership(Db& db, std::string_view binder_id, std::string_view meme_id, bool add);

}  // namespace quip
