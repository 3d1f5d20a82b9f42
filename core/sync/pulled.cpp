// Pulled memberships and layers of an own meme.
#include "sync/pulled.h"

#include <algorithm>

#include "sync/own_outbox.h"
#include "sync/placeholders.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace quip::sync {

// Brings one meme's local rows in line with a pull, in two independent steps. The first compares
// the ids from own_binder_ids with the pulled list, deletes the memberships that are not in it,
// then inserts the listed ones. The second looks up the newest project and its unsaved flag, and
// from these updates the saved copy, overwrites the project or inserts a new one. A failing
// statement returns at once and leaves the earlier ones done, so undoing them is up to the
// caller's transaction.
Status apply_library_memberships(Db& db, std::string_view meme_id,
                                 const std::vector<std::string>& binder_ids) {
  QUIP_TRY(auto current, own_binder_ids(db, meme_id));
  // With current {a, b} and pulled {b, c}, a is deleted here, b is skipped and c is left to the
  // next loop.
  for (const auto& binder : current) {
    if (std::find(binder_ids.begin(), binder_ids.end(), binder) != binder_ids.end()) continue;
    QUIP_TRY(auto st, db.prepare("DELETE FROM binder_memes WHERE binder_id = ?1 AND meme_id = ?2"));
    st.bind(1, binder).bind(2, meme_id);
    QUIP_TRY(int64_t n, st.run());
    (void)n;
  }
  for (const auto& binder : binder_ids) {
    // The SELECT gives no row for an unknown or shared binder, so nothing is inserted and no error
    // arises. OR IGNORE keeps the added_at of an existing membership and absorbs an id listed
    // twice.
    QUIP_TRY(auto st, db.prepare("INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, "
                                 "added_at, synced)\nSELECT id, ?2, ?3, 1 FROM binders WHERE id = "
                                 "?1 AND shared = 0"));
    st.bind(1, binder).bind(2, meme_id).bind(3, now_ms());
    QUIP_TRY(int64_t n, st.run());
    (void)n;
  }
  return ok_status();
}

Status apply_meme_layers(Db& db, const std::filesystem::path& media_dir, std::string_view meme_id,
                         const std::optional<Layers>& layers) {
  if (!layers) return ok_status();
  const std::string doc = from_media_placeholders(layers->doc, media_dir);

  std::optional<std::string> newest;
  bool newest_unsaved = false;
  {
    QUIP_TRY(auto st, db.prepare("SELECT id, unsaved FROM projects WHERE meme_id = ?1 ORDER BY "
                                 "updated_at DESC LIMIT 1"));
    st.bind(1, meme_id);
    QUIP_TRY(bool row, st.step());
    if (row) {
      QUIP_TRY(newest, st.text(0));
      QUIP_TRY(int64_t unsaved, st.integer(1));
      newest_unsaved = unsaved != 0;
    }
  }
  if (newest && newest_unsaved) {
    // The user's unsaved edits stay; only the saved copy follows the pulled version.
    QUIP_TRY(auto st, db.prepare("UPDATE projects SET saved_doc = ?2 WHERE id = ?1"));
    st.bind(1, *newest).bind(2, doc);
    QUIP_TRY(int64_t n, st.run());
    (void)n;
    return ok_status();
  }
  if (newest) {
    QUIP_TRY(auto st, db.prepare("UPDATE projects SET doc = ?2, saved_doc = ?2, name = ?3, "
                                 "updated_at = ?4 WHERE id = ?1"));
    st.bind(1, *newest).bind(2, doc).bind(3, layers->name).bind(4, now_ms());
    QUIP_TRY(int64_t n, st.run());
    (void)n;
    return ok_status();
  }
  // Starts as taken so that an empty incoming id, which skips the lookup, also gets a new uuid.
  bool id_taken = true;
  if (!layers->id.empty()) {
    QUIP_TRY(auto st, db.prepare("SELECT 1 FROM projects WHERE id = ?1"));
    st.bind(1, layers->id);
    QUIP_TRY(id_taken, st.step());
  }
  const std::string id = id_taken ? new_uuid() : layers->id;
  const int64_t now = now_ms();
  QUIP_TRY(auto st, db.prepare("INSERT INTO projects (id, name, doc, thumb, created_at, "
                               "updated_at, meme_id, unsaved, saved_doc)\nVALUES (?1, ?2, ?3, "
                               "NULL, ?4, ?4, ?5, 0, ?3)"));
  st.bind(1, id).bind(2, layers->name).bind(3, doc).bind(4, now).bind(5, meme_id);
  QUIP_TRY(int64_t n, st.run());
  (void)n;
  return ok_status();
}

}  // namespace quip::sync
