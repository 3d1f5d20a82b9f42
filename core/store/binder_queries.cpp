// Binder list and memberships with the shared-binder bookkeeping (synced flags, removals).
#include "store/binder_queries.h"

#include "util/clock.h"
#include "util/text.h"

namespace quip {

Result<std::vector<Binder>> load_binders(Db& db) {
  // A binder with no row in binder_counts gets a NULL from the subquery, which COALESCE turns into
  // 0.
  QUIP_TRY(Stmt st, db.prepare(
      "SELECT b.id, b.name, b.emoji, b.shared, b.owner_id, b.invite_code, b.members, b.cursor, "
      "b.position, b.created_at, "
      "COALESCE((SELECT c.n FROM binder_counts c WHERE c.binder_id = b.id), 0) "
      "FROM binders b ORDER BY b.shared, b.position, b.created_at"));
  return collect_rows<Binder>(st, map_binder_row);
}

Status apply_membership(Db& db, std::string_view binder_id, std::string_view meme_id, bool add) {
  // Stays false when no binder has this id, so such an id follows the private path: synced 1 on an
  // add, nothing queued on a removal.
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
      // OR IGNORE leaves an existing membership as it is: adding the pair again neither renews
      // added_at nor resets synced.
      QUIP_TRY(Stmt st, db.prepare(
          "INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, added_at, synced) "
          "VALUES (?1, ?2, ?3, ?4)"));
      st.bind(1, binder_id).bind(2, meme_id).bind(3, now_ms()).bind(4, int64_t{shared ? 0 : 1});
      QUIP_CHECK(st.run());
    }
    // Adding cancels an earlier removal of the same pair; left queued, it would contradict the
    // membership that now exists.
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
  // The deleted row count decides: taking out a meme that wasn't in the shared binder queues
  // nothing.
  if (shared && deleted > 0) {
    QUIP_TRY(Stmt st, db.prepare(
        "INSERT OR IGNORE INTO removals (binder_id, meme_id) VALUES (?1, ?2)"));
    st.bind(1, binder_id).bind(2, meme_id);
    QUIP_CHECK(st.run());
  }
  return ok_status();
}

namespace {

// The six compared columns of a binder row.
struct BinderRow {
  int64_t shared;
  std::string name, emoji;
  std::optional<std::string> owner, invite;
  std::string members;
  // Compares field by field, and an absent owner or invite differs from an empty one. Position,
  // cursor and created_at aren't read, so they never count as a change.
  bool operator==(const BinderRow&) const = default;
};

// An unknown id is not an error but an empty optional, which upsert_binder relies on to recognise
// a new binder.
Result<std::optional<BinderRow>> read_binder_row(Db& db, std::string_view id) {
  QUIP_TRY(Stmt st, db.prepare("SELECT shared, name, emoji, owner_id, invite_code, members FROM binders WHERE id = ?1"));
  st.bind(1, id);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<BinderRow>();
  BinderRow r;
  QUIP_TRY(r.shared, st.integer(0));
  QUIP_TRY(r.name, st.text(1));
  QUIP_TRY(r.emoji, st.text(2));
  QUIP_TRY(r.owner, st.opt_text(3));
  QUIP_TRY(r.invite, st.opt_text(4));
  QUIP_TRY(r.members, st.text(5));
  return std::optional<BinderRow>(std::move(r));
}

}  // namespace

Result<bool> upsert_binder(Db& db, const BinderUpsert& b, const std::optional<std::string>& members_json,
                           int64_t now) {
  QUIP_TRY(auto tx, Transaction::begin(db));
  QUIP_TRY(std::optional<BinderRow> before, read_binder_row(db, b.id));
  int64_t position = 1;
  {
    // On an empty table MAX is NULL, so the first binder gets 0 + 1 = 1; with positions 1, 2 and 5
    // the next gets 6. Only the insert uses it: the conflict branch leaves position and created_at
    // alone.
    QUIP_TRY(Stmt st, db.prepare("SELECT COALESCE(MAX(position), 0) + 1 FROM binders"));
    QUIP_TRY(position, st.single_integer());
  }
  {
    // A null ?5 or ?6 keeps the stored owner or invite code, so an update can't clear them.
    // Members need the separate flag ?10, because ?7 is "[]" when none were given and would
    // otherwise wipe the stored list.
    QUIP_TRY(Stmt st, db.prepare(
                          "INSERT INTO binders (id, name, emoji, shared, owner_id, invite_code, members, position, created_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                          "ON CONFLICT(id) DO UPDATE SET name = ?2, emoji = ?3, shared = ?4, "
                          "owner_id = COALESCE(?5, owner_id), invite_code = COALESCE(?6, invite_code), "
                          "members = CASE WHEN ?10 THEN ?7 ELSE members END"));
    st.bind(1, b.id).bind(2, trim(b.name)).bind(3, b.emoji).bind(4, int64_t(b.shared ? 1 : 0));
    st.bind(5, b.owner_id).bind(6, b.invite_code).bind(7, members_json.value_or("[]")).bind(8, position);
    st.bind(9, now).bind(10, members_json.has_value());
    QUIP_CHECK(st.run());
  }
  // Needs the row read before the upsert, which has already overwritten the flag. A new binder, or
  // one that was shared before, skips this, so memberships already synced aren't marked again.
  if (before && before->shared == 0 && b.shared) {
    QUIP_TRY(Stmt st, db.prepare("UPDATE binder_memes SET synced = 0 WHERE binder_id = ?1"));
    st.bind(1, b.id);
    QUIP_CHECK(st.run());
  }
  // Reads the row back instead of comparing the input, so trimming and kept values count: " Cats "
  // sent over a stored "Cats" changes nothing by itself.
  QUIP_TRY(std::optional<BinderRow> after, read_binder_row(db, b.id));
  QUIP_CHECK(tx.commit());
  // For a new binder `before` is empty and `after` is filled, so the answer is true.
  return before != after;
}

Result<std::vector<StoredFile>> delete_binder(Db& db, std::string_view id, bool drop_others) {
  QUIP_TRY(auto tx, Transaction::begin(db));
  std::vector<std::string> others;
  // Collected before the binder goes, since the cascade removes the membership rows this query
  // reads. A meme also held by another binder is left out and survives.
  if (drop_others) {
    QUIP_TRY(Stmt st, db.prepare(
                          "SELECT bm.meme_id FROM binder_memes bm JOIN memes m ON m.id = bm.meme_id "
                          "WHERE bm.binder_id = ?1 AND m.owner_id IS NOT NULL AND NOT EXISTS "
                          "(SELECT 1 FROM binder_memes o WHERE o.meme_id = bm.meme_id AND o.binder_id <> ?1)"));
    st.bind(1, id);
    while (true) {
      QUIP_TRY(bool row, st.step());
      if (!row) break;
      QUIP_TRY(std::string meme_id, st.text(0));
      others.push_back(std::move(meme_id));
    }
  }
  {
    // The membership rows go by cascade after the binder row, when the triggers can no longer
    // see that the binder was private; raise the own memes' marks here, so the removal of
    // their memberships reaches the other computers.
    QUIP_TRY(Stmt st, db.prepare(
                          "UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE owner_id IS NULL AND id IN "
                          "(SELECT meme_id FROM binder_memes WHERE binder_id = ?1) AND "
                          "(SELECT shared FROM binders WHERE id = ?1) = 0 AND "
                          "NOT EXISTS (SELECT 1 FROM temp.lib_quiet)"));
    st.bind(1, id);
    QUIP_CHECK(st.run());
  }
  for (const char* sql : {"DELETE FROM binders WHERE id = ?1", "DELETE FROM removals WHERE binder_id = ?1"}) {
    QUIP_TRY(Stmt st, db.prepare(sql));
    st.bind(1, id);
    QUIP_CHECK(st.run());
  }
  std::vector<StoredFile> files;
  for (const std::string& meme_id : others) {
    // An empty answer means there is no file to hand back, and the loop simply goes on.
    QUIP_TRY(std::optional<StoredFile> file, delete_meme_row(db, meme_id));
    if (file) files.push_back(std::move(*file));
  }
  // A failed commit returns its error without the file list, so the caller isn't told to remove
  // files for a deletion that wasn't committed.
  QUIP_CHECK(tx.commit());
  return files;
}

}  // namespace quip
