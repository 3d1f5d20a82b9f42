// apply_shared_binder_changes: one page of a shared binder, in one transaction.
#include "sync/shared_apply.h"

#include <algorithm>

#include "store/meme_queries.h"
#include "store/text_forms.h"
#include "sync/blob_cleanup.h"
#include "sync/blob_names.h"
#include "util/text.h"

namespace quip::sync {
namespace {

// The tags as the store keeps them: normalised, without empty ones, once each, ascending.
std::vector<std::string> stored_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const auto& t : tags) {
    std::string n = normalize_tag(t);
    if (!n.empty()) out.push_back(std::move(n));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct PageRun {
  AppState& state;
  Db& db;
  std::string_view binder_id;
  std::string_view me;
  uint64_t count = 0;
  std::vector<StoredFile> queue;

  // Only the meme's owner and its other memberships decide here, so only they are read (a
  // page of deletes read every whole record, its tags and its binders).
  Status apply_deleted(const RemoteMeme& r) {
    bool known = false;
    std::optional<std::string> owner;
    {
      QUIP_TRY(auto st, db.prepare("SELECT owner_id FROM memes WHERE id = ?1"));
      st.bind(1, r.id);
      QUIP_TRY(known, st.step());
      if (known) {
        QUIP_TRY(owner, st.opt_text(0));
      }
    }
    {
      QUIP_TRY(auto st,
               db.prepare("DELETE FROM binder_memes WHERE binder_id = ?1 AND meme_id = ?2"));
      st.bind(1, binder_id).bind(2, r.id);
      QUIP_TRY(int64_t n, st.run());
      if (n > 0) ++count;
    }
    if (!known || !owner) return ok_status();
    {
      QUIP_TRY(auto st, db.prepare("SELECT 1 FROM binder_memes WHERE meme_id = ?1 AND binder_id != ?2 LIMIT 1"));
      st.bind(1, r.id).bind(2, binder_id);
      QUIP_TRY(bool elsewhere, st.step());
      if (elsewhere) return ok_status();  // still held elsewhere: only the membership went
    }
    // The file is checked with the whole page after the commit (one pass over the projects).
    QUIP_TRY(auto file, delete_meme_row_unchecked(db, r.id));
    if (file) queue.push_back(*file);
    QUIP_TRY(auto st, db.prepare("DELETE FROM removals WHERE meme_id = ?1"));
    st.bind(1, r.id);
    QUIP_TRY(int64_t n, st.run());
    (void)n;
    return ok_status();
  }

  Status apply_known(const RemoteMeme& r, const Meme& local) {
    // A local edit not yet pushed keeps its metadata and media; only the membership follows.
    if (local.dirty) return ok_status();
    if (local.file.sha256 != r.file.sha256 &&
        blob_present(state.media_dir, r.file.sha256, r.file.ext)) {
      QUIP_TRY(auto old, replace_meme_media(db, r.id, r.file, false));
      ++count;
      if (old) {
        QUIP_TRY(bool unused, blob_unreferenced(db, old->sha256));
        if (unused) queue.push_back(*old);
      }
    }
    // Only what differs is written: rewriting the tags deletes and inserts their rows, which
    // marks an own meme for the own library's upload, so an unchanged page would send every
    // own meme it carries again at every pull.
    MemePatch patch;
    if (trim(r.title) != local.title) patch.title = r.title;
    if (slugify(r.slug) != local.slug) patch.slug = r.slug;
    if (stored_tags(r.tags) != local.tags) patch.tags = r.tags;
    if (r.template_ != local.template_)
      patch.template_ = std::optional<std::optional<std::string>>(r.template_);
    if (!patch.title && !patch.slug && !patch.tags && !patch.template_) return ok_status();
    return patch_meme(db, r.id, patch, false);
  }

  // False when the meme is passed over (malformed name or file absent).
  Result<bool> insert_new(const RemoteMeme& r) {
    if (!blob_present(state.media_dir, r.file.sha256, r.file.ext)) return false;
    NewMemeRow row;
    row.id = r.id;
    row.file = r.file;
    row.title = r.title;
    row.slug = r.slug;
    row.source_url = r.source_url;
    row.template_ = r.template_;
    if (r.owner_id != me) {
      row.owner_id = r.owner_id;
      row.owner_name = r.owner_name;
    }
    row.created_at = r.created_at;
    QUIP_CHECK(insert_meme_row(db, row));
    QUIP_CHECK(set_tags(db, r.id, r.tags));
    return true;
  }

  Status upsert_membership(const RemoteMeme& r) {
    QUIP_TRY(auto st, db.prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) "
                                 "VALUES (?1, ?2, ?3, 1) ON CONFLICT(binder_id, meme_id) DO "
                                 "UPDATE SET synced = 1"));
    st.bind(1, binder_id).bind(2, r.id).bind(3, r.created_at);
    QUIP_TRY(int64_t n, st.run());
    (void)n;
    ++count;
    return ok_status();
  }

  Status apply(const RemoteMeme& r) {
    if (r.deleted) return apply_deleted(r);
    QUIP_TRY(auto local, load_meme(db, state.media_dir, r.id));
    if (local) {
      QUIP_CHECK(apply_known(r, *local));
    } else {
      QUIP_TRY(bool inserted, insert_new(r));
      if (!inserted) return ok_status();
    }
    return upsert_membership(r);
  }

  Status store_cursor(int64_t cursor) {
    QUIP_TRY(auto st, db.prepare("UPDATE binders SET cursor = ?2 WHERE id = ?1"));
    st.bind(1, binder_id).bind(2, cursor);
    QUIP_TRY(int64_t n, st.run());
    (void)n;
    return ok_status();
  }
};

}  // namespace

Result<uint64_t> apply_shared_binder_changes(AppState& state, std::string_view binder_id,
                                             std::string_view me,
                                             const std::vector<RemoteMeme>& memes,
                                             int64_t cursor) {
  Db& db = *state.db;
  auto lock = db.lock();
  PageRun run{state, db, binder_id, me};
  {
    QUIP_TRY(auto tx, Transaction::begin(db));
    for (const RemoteMeme& r : memes) QUIP_CHECK(run.apply(r));
    QUIP_CHECK(run.store_cursor(cursor));
    QUIP_CHECK(tx.commit());
  }
  remove_unreferenced_blobs(state, run.queue);
  return run.count;
}

}  // namespace quip::sync
