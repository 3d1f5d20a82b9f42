// Binder list and memberships with the shared-binder bookkeeping (synced flags, removals).
#include "store/binder_queries.h"

#include "util/clock.h"

namespace quip {

Result<std::vector<Binder>> load_binders(Db& db) {
  QUIP_TRY(Stmt st, db.prepare(
      "SELECT b.id, b.name, b.emoji, b.shared, b.owner_id, b.invite_code, b.members, b.cursor, "
      "b.position, b.created_at, "
      "(SELECT COUNT(*) FROM binder_memes bm WHERE bm.binder_id = b.id) "
      "FROM binders b ORDER BY b.shared, b.position, b.created_at"));
  return collect_rows<Binder>(st, map_binder_row);
}

Status apply_membership(Db& db, std::string_view binder_id, std::string_view meme_id, bool add) {
  bool shared = false;
  {
    QUIP_TRY(Stmt st, db.prepare("SELECT shared FROM binders WHERE id = ?1"));
    st.bind(1, binder_id);
    QUIP_TRY(bool row, st.step());
    if (row) {
      QUIP_TRY(shared, st.flag(0));
    }
  }
  if (add) {
    {
      QUIP_TRY(Stmt st, db.prepare(
          "INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, added_at, synced) "
          "VALUES (?1, ?2, ?3, ?4)"));
      st.bind(1, binder_id).bind(2, meme_id).bind(3, now_ms()).bind(4, int64_t{shared ? 0 : 1});
      QUIP_CHECK(st.run());
    }
    QUIP_TRY(Stmt st, db.prepare("DELETE FROM removals WHERE binder_id = ?1 AND meme_id = ?2"));
    st.bind(1, binder_id).bind(2, meme_id);
    QUIP_CHECK(st.run());
    return ok_status();
  }
  int64_t deleted = 0;
  {
    QUIP_TRY(Stmt st, db.prepare("DELETE FROM binder_memes WHERE binder_id = ?1 AND meme_id = ?2"));
    st.bind(1, binder_id).bind(2, meme_id);
    QUIP_TRY(deleted, st.run());
  }
  if (shared && deleted > 0) {
    QUIP_TRY(Stmt st, db.prepare(
        "INSERT OR IGNORE INTO removals (binder_id, meme_id) VALUES (?1, ?2)"));
    st.bind(1, binder_id).bind(2, meme_id);
    QUIP_CHECK(st.run());
  }
  return ok_status();
}

}  // namespace quip
