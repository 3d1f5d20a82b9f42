// Shared-binder outbox queries and acknowledgements.
#include "sync/shared_outbox.h"

#include "store/rows.h"

namespace quip::sync {

// Gathers what waits to be sent for shared binders and settles it item by item afterwards.
// read_sync_outbox fills three lists, and sync_outbox_to_json gives them their JSON form.
// mark_shared_item then changes or deletes the row that put an item on its list, so the next read
// no longer finds it. The lock is held across all three queries, so other users of the lock cannot
// change the rows between them.
Result<SyncOutbox> read_sync_outbox(AppState& state) {
  Db& db = *state.db;
  auto lock = db.lock();
  SyncOutbox out;
  {
    QUIP_TRY(auto st, db.prepare("SELECT bm.binder_id, bm.meme_id FROM binder_memes bm JOIN "
                                 "binders b ON b.id = bm.binder_id WHERE b.shared = 1 AND "
                                 "bm.synced = 0"));
    QUIP_TRY(out.additions, collect_member_pairs(st));
  }
  {
    QUIP_TRY(auto st, db.prepare("SELECT binder_id, meme_id FROM removals"));
    QUIP_TRY(out.removals, collect_member_pairs(st));
  }
  {
    // A meme in two shared binders comes out of the join twice; DISTINCT reduces it to one entry.
    QUIP_TRY(auto st, db.prepare("SELECT DISTINCT m.id FROM memes m JOIN binder_memes bm ON "
                                 "bm.meme_id = m.id JOIN binders b ON b.id = bm.binder_id "
                                 "WHERE m.dirty = 1 AND b.shared = 1"));
    QUIP_TRY(out.dirty, collect_text_column(st));
  }
  return out;
}

Json sync_outbox_to_json(const SyncOutbox& outbox) {
  auto pairs = [](const std::vector<MemberPair>& list) {
    Json arr = Json::array();
    for (const auto& [binder, meme] : list) arr.push_back(Json::array({binder, meme}));
    return arr;
  };
  Json out = Json::object();
  out["additions"] = pairs(outbox.additions);
  out["removals"] = pairs(outbox.removals);
  Json dirty = Json::array();
  for (const auto& id : outbox.dirty) dirty.push_back(id);
  out["dirty"] = std::move(dirty);
  return out;
}

Status mark_shared_item(AppState& state, std::string_view binder_id, std::string_view meme_id,
                        std::string_view op, std::optional<int64_t> updated_at) {
  const char* sql = nullptr;
  // The binder statements take the binder as ?1 and the meme as ?2, while "clean" takes the meme
  // as ?1. This flag picks the matching binds below.
  bool with_binder = true;
  if (op == "added") {
    sql = "UPDATE binder_memes SET synced = 1 WHERE binder_id = ?1 AND meme_id = ?2";
  } else if (op == "rejected") {
    sql = "DELETE FROM binder_memes WHERE binder_id = ?1 AND meme_id = ?2";
  } else if (op == "removed") {
    sql = "DELETE FROM removals WHERE binder_id = ?1 AND meme_id = ?2";
  } else if (op == "clean") {
    // If the client read the meme at 100 and an edit moved updated_at to 120, no row matches and
    // dirty stays 1.
    sql = updated_at ? "UPDATE memes SET dirty = 0 WHERE id = ?1 AND updated_at = ?2"
                     : "UPDATE memes SET dirty = 0 WHERE id = ?1";
    with_binder = false;
  } else {
    return error(kUnknownOpMessage);
  }
  Db& db = *state.db;
  auto lock = db.lock();
  QUIP_TRY(auto st, db.prepare(sql));
  if (with_binder) {
    st.bind(1, binder_id).bind(2, meme_id);
  } else {
    st.bind(1, meme_id);
    // The form without a time has no ?2, so the bind depends on the same condition as the choice
    // of statement.
    if (updated_at) st.bind(2, *updated_at);
  }
  QUIP_TRY(int64_t changed, st.run());
  (void)changed;  // a pair or meme without a row is no error
  return ok_status();
}

}  // namespace quip::sync
