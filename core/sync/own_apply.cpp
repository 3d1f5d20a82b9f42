// apply_library_page: the binder pass, the meme pass with its update (U), insert (N) and
// merge (R) procedures, all inside one transaction with the upload triggers silenced.
#include "sync/own_apply.h"

#include <string>

#include "store/media_path.h"
#include "store/meme_queries.h"
#include "store/settings.h"
#include "store/text_forms.h"
#include "sync/blob_cleanup.h"
#include "sync/blob_names.h"
#include "sync/pulled.h"
#include "util/clock.h"

namespace quip::sync {
namespace {

// Ids are compared as their bytes; std::string compares unsigned chars through char_traits.
bool id_smaller(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

// The number of changed rows is dropped, so a statement that matches nothing still succeeds.
Status run_bound(Db& db, const char* sql, std::string_view a) {
  QUIP_TRY(auto st, db.prepare(sql));
  st.bind(1, a);
  QUIP_TRY(int64_t n, st.run());
  (void)n;
  return ok_status();
}

// Order matters to the re-keying statements: ?1 is the id being replaced and ?2 the one that takes
// its place.
Status run_bound(Db& db, const char* sql, std::string_view a, std::string_view b) {
  QUIP_TRY(auto st, db.prepare(sql));
  st.bind(1, a).bind(2, b);
  QUIP_TRY(int64_t n, st.run());
  (void)n;
  return ok_status();
}

// The working state of one page. The methods expect the lock held and a transaction open; they
// stop at the first failing statement and leave the undoing to the rollback. `count` grows for
// records that were acted on, not for those skipped, and `queue` gathers files to be checked for
// removal after the commit.
struct PageRun {
  AppState& state;
  Db& db;
  uint64_t count = 0;
  std::vector<StoredFile> queue;

  // ---- Binders ----

  Status apply_binder(const InBinder& b) {
    std::optional<std::pair<bool, int64_t>> local;  // shared, lib_dirty
    {
      QUIP_TRY(auto st, db.prepare("SELECT shared, lib_dirty FROM binders WHERE id = ?1"));
      st.bind(1, b.id);
      QUIP_TRY(bool row, st.step());
      if (row) {
        QUIP_TRY(int64_t shared, st.integer(0));
        QUIP_TRY(int64_t dirty, st.integer(1));
        local = std::make_pair(shared != 0, dirty);
      }
    }
    if (local) {
      if (local->first) return ok_status();  // shared binders sync on their own
      if (b.deleted) {
        // A deletion wins over unpushed local changes; memberships go by cascade.
        QUIP_CHECK(run_bound(db, "DELETE FROM binders WHERE id = ?1", b.id));
        ++count;
        return ok_status();
      }
      // Unpushed local edits win over an incoming edit. The record is skipped and not counted.
      if (local->second > 0) return ok_status();
      QUIP_TRY(auto st, db.prepare("UPDATE binders SET name = ?2, emoji = ?3, position = ?4 "
                                   "WHERE id = ?1"));
      st.bind(1, b.id).bind(2, b.name).bind(3, b.emoji).bind(4, b.position);
      QUIP_TRY(int64_t n, st.run());
      (void)n;
      ++count;
      return ok_status();
    }
    if (b.deleted) return ok_status();
    // Counted once here for all three outcomes below: a plain insert, a local binder taking the
    // incoming id, or a local binder keeping its own.
    ++count;
    std::optional<std::string> twin;
    {
      // Looks for an own binder of the same name, ignoring case, so that the same binder made on
      // two computers becomes one instead of two.
      QUIP_TRY(auto st, db.prepare("SELECT id FROM binders WHERE shared = 0 AND lower(name) = "
                                   "lower(?1) AND id != ?2 LIMIT 1"));
      st.bind(1, b.name).bind(2, b.id);
      QUIP_TRY(bool row, st.step());
      if (row) {
        QUIP_TRY(twin, st.text(0));
      }
    }
    if (!twin) {
      QUIP_TRY(auto st, db.prepare("INSERT INTO binders (id, name, emoji, shared, owner_id, "
                                   "invite_code, members, cursor, position, created_at, "
                                   "lib_dirty) VALUES (?1, ?2, ?3, 0, NULL, NULL, '[]', 0, ?4, "
                                   "?5, 0)"));
      st.bind(1, b.id).bind(2, b.name).bind(3, b.emoji).bind(4, b.position).bind(5, b.created_at);
      QUIP_TRY(int64_t n, st.run());
      (void)n;
      return ok_status();
    }
    // The smaller id wins whichever side it comes from, so computers settle on the same one. With
    // local "b7" and incoming "a1" the binder becomes "a1" and "b7" is noted as removed; with the
    // two swapped, "a1" stays and "b7" is again the one removed.
    if (id_smaller(b.id, *twin)) {
      // The local binder takes the incoming id and keeps its own name, emoji, position.
      QUIP_CHECK(run_bound(db, "UPDATE binder_memes SET binder_id = ?2 WHERE binder_id = ?1",
                           *twin, b.id));
      // The memberships already name the new id although no binder has it until this statement;
      // the deferred foreign keys allow that. lib_dirty rises because the name, emoji and position
      // kept here may differ from the incoming ones.
      QUIP_CHECK(run_bound(db, "UPDATE binders SET id = ?2, lib_dirty = lib_dirty + 1 WHERE id "
                               "= ?1",
                           *twin, b.id));
      QUIP_CHECK(run_bound(db, "INSERT OR IGNORE INTO lib_removals (kind, id) VALUES ('binder', "
                               "?1)",
                           *twin));
      // Other computers learn the re-keyed memberships only through the memes' own uploads.
      QUIP_CHECK(run_bound(db, "UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE owner_id IS "
                               "NULL AND id IN (SELECT meme_id FROM binder_memes WHERE binder_id "
                               "= ?1)",
                           b.id));
      return ok_status();
    }
    // The local id is the smaller one: the incoming binder gets no row, its id is noted as
    // removed, and the local binder is marked for upload.
    QUIP_CHECK(run_bound(db, "INSERT OR IGNORE INTO lib_removals (kind, id) VALUES ('binder', ?1)",
                         b.id));
    QUIP_CHECK(run_bound(db, "UPDATE binders SET lib_dirty = lib_dirty + 1 WHERE id = ?1", *twin));
    return ok_status();
  }

  // ---- Memes ----

  Status apply_meme(const InMeme& m) {
    bool known = false;
    std::optional<std::string> owner;
    int64_t dirty = 0;
    {
      QUIP_TRY(auto st, db.prepare("SELECT owner_id, lib_dirty FROM memes WHERE id = ?1"));
      st.bind(1, m.id);
      QUIP_TRY(bool row, st.step());
      if (row) {
        known = true;
        QUIP_TRY(owner, st.opt_text(0));
        QUIP_TRY(dirty, st.integer(1));
      }
    }
    if (m.deleted) {
      // Unlike a binder, a meme with unpushed local changes survives an incoming deletion. So does
      // one with an owner_id, since this pass changes only own memes, whose owner_id is null.
      if (!known || owner || dirty != 0) return ok_status();
      // The file is checked with the whole page after the commit (one pass over the projects).
      QUIP_TRY(auto file, delete_meme_row_unchecked(db, m.id));
      if (file) queue.push_back(*file);
      ++count;
      return ok_status();
    }
    // Looked up only after deletions are dealt with, as those need no file.
    const bool blob = blob_present(state.media_dir, m.file.sha256, m.file.ext);
    if (known) {
      // Without the file the row would point at media that isn't there, so the stored version
      // stays as it is.
      if (owner || !blob || dirty > 0) return ok_status();
      QUIP_CHECK(update_meme(m));
      ++count;
      return ok_status();
    }
    std::optional<std::string> twin;
    {
      // IS matches null with null, which "=" would not, so two memes without a template can be
      // duplicates. The same picture under different templates is not a duplicate.
      QUIP_TRY(auto st, db.prepare("SELECT id FROM memes WHERE sha256 = ?1 AND template IS ?2 AND "
                                   "owner_id IS NULL AND id != ?3 LIMIT 1"));
      st.bind(1, m.file.sha256).bind(2, m.data.template_).bind(3, m.id);
      QUIP_TRY(bool row, st.step());
      if (row) {
        QUIP_TRY(twin, st.text(0));
      }
    }
    // Comes before the test for the file: the twin has the same digest, so its own file serves and
    // the incoming one need not be present.
    if (twin) {
      QUIP_CHECK(merge_meme(m, *twin));
      ++count;
      return ok_status();
    }
    if (!blob) return ok_status();
    QUIP_CHECK(insert_meme(m));
    ++count;
    return ok_status();
  }

  // Needs the meme's row to exist, so both callers write that first.
  Status write_memberships_and_layers(const InMeme& m) {
    QUIP_CHECK(set_tags(db, m.id, m.data.tags));
    QUIP_CHECK(apply_library_memberships(db, m.id, m.data.binders));
    return apply_meme_layers(db, state.media_dir, m.id, m.data.layers);
  }

  // An own meme this library already has: its fields, file, memberships and layers take the
  // incoming values.
  Status update_meme(const InMeme& m) {
    std::string stored;
    {
      QUIP_TRY(auto st, db.prepare("SELECT sha256 FROM memes WHERE id = ?1"));
      st.bind(1, m.id);
      QUIP_TRY(bool row, st.step());
      if (row) {
        QUIP_TRY(stored, st.text(0));
      }
    }
    // The media columns are replaced only when the digest differs.
    if (stored != m.file.sha256) {
      QUIP_TRY(auto old, replace_meme_media(db, m.id, m.file, false));
      if (old) {
        // A first test inside the transaction. A later meme of the page may still start using this
        // file, which is why the queue is checked again after the commit.
        QUIP_TRY(bool unused, blob_unreferenced(db, old->sha256));
        if (unused) queue.push_back(*old);
      }
    }
    {
      // A kind moves only between image and sticker: ?9 is null for any other incoming kind,
      // and a stored kind outside the pair stays.
      const Data& d = m.data;
      QUIP_TRY(auto st,
               db.prepare("UPDATE memes SET title = ?2, slug = ?3, source_url = ?4, template = "
                          "?5, parent_id = ?6, favorite = ?7, found_text = ?8, kind = CASE WHEN "
                          "kind IN ('image', 'sticker') AND ?9 IS NOT NULL THEN ?9 "
                          "ELSE kind END WHERE id = ?1"));
      st.bind(1, m.id).bind(2, d.title).bind(3, d.slug).bind(4, d.source_url);
      st.bind(5, d.template_).bind(6, d.parent_id).bind(7, d.favorite ? 1 : 0);
      st.bind(8, d.found_text);
      if (m.file.kind.still()) {
        st.bind(9, m.file.kind.text());
      } else {
        st.bind_null(9);
      }
      QUIP_TRY(int64_t n, st.run());
      (void)n;
    }
    QUIP_CHECK(write_memberships_and_layers(m));
    // Comes last, so that any upload mark the writes above left on the row is cleared and the
    // incoming values are not sent back.
    return run_bound(db, "UPDATE memes SET lib_dirty = 0 WHERE id = ?1", m.id);
  }

  // An own meme new to this library, with no local duplicate.
  Status insert_meme(const InMeme& m) {
    const Data& d = m.data;
    NewMemeRow row;
    row.id = m.id;
    row.file = m.file;
    row.title = d.title;
    row.slug = d.slug;
    row.source_url = d.source_url;
    row.template_ = d.template_;
    row.parent_id = d.parent_id;
    row.created_at = m.created_at;
    // The row structure is filled without the favourite mark and the found text, so the UPDATE
    // below adds them and clears lib_dirty.
    QUIP_CHECK(insert_meme_row(db, row));
    {
      QUIP_TRY(auto st, db.prepare("UPDATE memes SET favorite = ?2, found_text = ?3, lib_dirty = "
                                   "0 WHERE id = ?1"));
      st.bind(1, m.id).bind(2, d.favorite ? 1 : 0).bind(3, d.found_text);
      QUIP_TRY(int64_t n, st.run());
      (void)n;
    }
    return write_memberships_and_layers(m);
  }

  // The service knows an own meme that sits in a shared binder (or waits to leave one) by its
  // current id, so such a meme is never re-keyed.
  Result<bool> known_to_shared_binders(std::string_view id) {
    QUIP_TRY(auto st, db.prepare("SELECT EXISTS (SELECT 1 FROM binder_memes bm JOIN binders b ON "
                                 "b.id = bm.binder_id WHERE bm.meme_id = ?1 AND b.shared = 1) OR "
                                 "EXISTS (SELECT 1 FROM removals WHERE meme_id = ?1)"));
    st.bind(1, id);
    QUIP_TRY(int64_t any, st.single_integer());
    return any != 0;
  }

  // True when none of the meme's projects holds layers saved to it.
  Result<bool> has_no_saved_layers(std::string_view id) {
    // A project without a saved copy still counts when unsaved is 0. A meme with no projects gives
    // 0 and so answers true.
    QUIP_TRY(auto st, db.prepare("SELECT COUNT(*) FROM projects WHERE meme_id = ?1 AND "
                                 "(saved_doc IS NOT NULL OR unsaved = 0)"));
    st.bind(1, id);
    QUIP_TRY(int64_t n, st.single_integer());
    return n == 0;
  }

  // Merges the incoming meme with its local duplicate `twin`.
  Status merge_meme(const InMeme& m, const std::string& twin) {
    // `survivor` is the id the merged meme ends up with. For incoming "3f" and local "9c" the
    // local row is re-keyed to "3f" and "9c" noted as removed; if shared binders know "9c", it
    // stays and "3f" is noted instead.
    std::string survivor = twin;
    bool rekey = id_smaller(m.id, twin);
    if (rekey) {
      QUIP_TRY(bool pinned, known_to_shared_binders(twin));
      rekey = !pinned;
    }
    if (rekey) {
      // The rows that refer to the meme move first and its own id last, which again relies on the
      // deferred foreign keys. The new id is free, since apply_meme comes here only when no row
      // has it.
      static const char* const kRekey[] = {
          "UPDATE tags SET meme_id = ?2 WHERE meme_id = ?1",
          "UPDATE binder_memes SET meme_id = ?2 WHERE meme_id = ?1",
          "UPDATE projects SET meme_id = ?2 WHERE meme_id = ?1",
          "UPDATE memes SET parent_id = ?2 WHERE parent_id = ?1",
          "UPDATE removals SET meme_id = ?2 WHERE meme_id = ?1",
          "UPDATE memes SET id = ?2 WHERE id = ?1",
      };
      for (const char* sql : kRekey) QUIP_CHECK(run_bound(db, sql, twin, m.id));
      QUIP_CHECK(run_bound(db, "INSERT OR IGNORE INTO lib_removals (kind, id) VALUES ('meme', ?1)",
                           twin));
      survivor = m.id;
    } else {
      QUIP_CHECK(run_bound(db, "INSERT OR IGNORE INTO lib_removals (kind, id) VALUES ('meme', ?1)",
                           m.id));
    }
    const Data& d = m.data;
    {
      // Local values win and incoming ones fill the gaps: a local title "Cat" stays against "Dog",
      // while an empty one becomes "Dog". NULLIF makes an empty found text count as missing. The
      // favourite mark is kept if either side has it, as max(0, 1) is 1.
      QUIP_TRY(auto st, db.prepare("UPDATE memes SET title = CASE WHEN title = '' THEN ?2 ELSE "
                                   "title END, slug = CASE WHEN slug = '' THEN ?3 ELSE slug END, "
                                   "found_text = COALESCE(NULLIF(found_text, ''), ?4), source_url "
                                   "= COALESCE(source_url, ?5), favorite = max(favorite, ?6) "
                                   "WHERE id = ?1"));
      st.bind(1, survivor).bind(2, d.title).bind(3, d.slug).bind(4, d.found_text);
      st.bind(5, d.source_url).bind(6, d.favorite ? 1 : 0);
      QUIP_TRY(int64_t n, st.run());
      (void)n;
    }
    for (const auto& tag : d.tags) {
      // Tags are inserted directly here, so they are brought to their stored form first: "#Funny
      // Cats" becomes "funny-cats", and "##" becomes empty and is skipped. Tags the local meme
      // already has stay, giving the union of both sets.
      const std::string t = normalize_tag(tag);
      if (t.empty()) continue;
      QUIP_CHECK(run_bound(db, "INSERT OR IGNORE INTO tags (meme_id, tag) VALUES (?1, ?2)",
                           survivor, t));
    }
    for (const auto& binder : d.binders) {
      // Selecting from binders makes an unknown or shared binder insert nothing instead of
      // failing. Local memberships are kept, as with the tags.
      QUIP_TRY(auto st, db.prepare("INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, "
                                   "added_at, synced)\nSELECT id, ?2, ?3, 1 FROM binders WHERE id "
                                   "= ?1 AND shared = 0"));
      st.bind(1, binder).bind(2, survivor).bind(3, now_ms());
      QUIP_TRY(int64_t n, st.run());
      (void)n;
    }
    // The Studio layers that only the incoming copy carries would otherwise be lost.
    if (d.layers) {
      QUIP_TRY(bool bare, has_no_saved_layers(survivor));
      // Layers already saved on this computer are not overwritten by the incoming ones.
      if (bare) {
        QUIP_CHECK(apply_meme_layers(db, state.media_dir, survivor, d.layers));
      }
    }
    // The merged meme may differ from both sources and has to be uploaded. The triggers are silent
    // during the page, so the mark is set by hand.
    return run_bound(db, "UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE id = ?1", survivor);
  }

  // Written in the same transaction as the records, so the cursor can't move past a page that was
  // rolled back.
  Status store_cursor(int64_t cursor) {
    return put_setting(db, kLibraryCursorKey, std::to_string(cursor));
  }
};

}  // namespace

// Applies one page as a unit: a failing record undoes the page and leaves the cursor where it was.
// The lock is held to the end, through the removal of files after the commit. The result is the
// number of records acted on.
Result<uint64_t> apply_library_page(AppState& state, const std::vector<InBinder>& binders,
                                    const std::vector<InMeme>& memes, int64_t cursor) {
  Db& db = *state.db;
  auto lock = db.lock();
  PageRun run{state, db};
  {
    QUIP_TRY(auto tx, Transaction::begin(db));
    // Foreign keys are now checked at the commit, which re-keying needs. SQLite switches this off
    // again when a transaction ends, so it must be set after the begin.
    QUIP_CHECK(db.exec("PRAGMA defer_foreign_keys = ON"));
    QUIP_CHECK(db.exec("INSERT INTO temp.lib_quiet (on_) VALUES (1)"));
    // Inside the lambda QUIP_CHECK leaves only the pass, not the whole function, so the guard row
    // below is deleted after a failure too.
    Status pass = [&]() -> Status {
      // Binders go first, because the memberships of the memes are looked up against them.
      for (const InBinder& b : binders) QUIP_CHECK(run.apply_binder(b));
      for (const InMeme& m : memes) QUIP_CHECK(run.apply_meme(m));
      return run.store_cursor(cursor);
    }();
    // The guard row goes whether or not the passes went through; the rollback would undo it
    // too, but an error here is the one to report.
    Status unquiet = db.exec("DELETE FROM temp.lib_quiet");
    if (!unquiet.ok()) return std::move(unquiet).take_error();
    if (!pass.ok()) return std::move(pass).take_error();
    QUIP_CHECK(tx.commit());
  }
  // Runs after the commit, since a rollback could not bring a deleted file back. The number of
  // files removed is not part of the result.
  remove_unreferenced_blobs(state, run.queue);
  return run.count;
}

}  // namespace quip::sync
