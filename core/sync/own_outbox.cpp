// Own-library outbox, its queries, and the acknowledgement of a pushed batch.
#include "sync/own_outbox.h"

#include "store/meme_queries.h"
#include "sync/placeholders.h"

namespace quip::sync {

// Hands the push side its work and takes back the receipt. read_library_outbox collects memes,
// binders and queued deletions under one hold of the connection's lock, calling the query helpers,
// which take no lock themselves; library_outbox_to_json turns the batch into JSON. Each meme and
// binder carries the lib_dirty value it was selected with, and mark_library_sent expects those
// same values back in Sent, because it clears a mark only on an exact match. Rows that are not
// acknowledged keep their mark and qualify for a later read.
int64_t outbox_batch_size(uint64_t limit) {
  if (limit == 0) return 1;
  // Compared as unsigned before the cast, so a huge limit cannot turn into a negative number,
  // which SQLite would take as no limit at all. 30 stays 30, 500 gives 50.
  return limit > static_cast<uint64_t>(kMaxOutboxBatch) ? kMaxOutboxBatch
                                                        : static_cast<int64_t>(limit);
}

// A meme that sits only in shared binders gives an empty list, since the join drops those rows.
Result<std::vector<std::string>> own_binder_ids(Db& db, std::string_view meme_id) {
  QUIP_TRY(auto st, db.prepare("SELECT bm.binder_id FROM binder_memes bm JOIN binders b ON b.id = "
                               "bm.binder_id WHERE bm.meme_id = ?1 AND b.shared = 0 ORDER BY "
                               "bm.binder_id"));
  st.bind(1, meme_id);
  return collect_text_column(st);
}

Result<std::vector<std::string>> list_lib_removals(Db& db, std::string_view kind) {
  // Rows leave this table through the acknowledgement, so 450 queued deletions need three
  // acknowledged rounds: 200, 200 and 50. The 200 is written into the SQL and has to change
  // together with kMaxRemovalBatch.
  QUIP_TRY(auto st, db.prepare("SELECT id FROM lib_removals WHERE kind = ?1 LIMIT 200"));
  st.bind(1, kind);
  return collect_text_column(st);
}

Result<int64_t> count_pending_memes(Db& db) {
  // The number of "SELECT COUNT(*) FROM memes WHERE owner_id IS NULL AND lib_dirty > 0", kept
  // up to date by the connection's triggers (store/schema.cpp) so that asking costs the same
  // whatever the library holds; counted here the first time the connection asks.
  {
    // No row means this connection has not counted yet; the block ends the statement before the
    // insert below writes to the same table.
    QUIP_TRY(auto st, db.prepare("SELECT n FROM temp.lib_pending"));
    QUIP_TRY(bool row, st.step());
    if (row) return st.integer(0);
  }
  QUIP_CHECK(db.exec("INSERT INTO temp.lib_pending (one, n) "
                     "SELECT 1, COUNT(*) FROM main.memes WHERE owner_id IS NULL AND lib_dirty > 0"));
  QUIP_TRY(auto st, db.prepare("SELECT n FROM temp.lib_pending"));
  return st.single_integer();
}

Result<std::optional<Layers>> outbound_layers(Db& db, const std::filesystem::path& media_dir,
                                              std::string_view meme_id) {
  // saved_doc wins; without it, doc counts only while unsaved is 0, and otherwise the column is
  // NULL. LIMIT 1 picks the project before that is checked, so a newest project with only unsaved
  // edits gives nullopt even if an older one has a saved document.
  QUIP_TRY(auto st, db.prepare("SELECT id, name, COALESCE(saved_doc, CASE WHEN unsaved = 0 THEN "
                               "doc END) FROM projects WHERE meme_id = ?1 ORDER BY updated_at "
                               "DESC LIMIT 1"));
  st.bind(1, meme_id);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<Layers>();
  QUIP_TRY(auto doc, st.opt_text(2));
  if (!doc) return std::optional<Layers>();
  Layers layers;
  QUIP_TRY(layers.id, st.text(0));
  QUIP_TRY(layers.name, st.text(1));
  layers.doc = to_media_placeholders(*doc, media_dir);
  return std::optional<Layers>(std::move(layers));
}

Result<LibraryOutbox> read_library_outbox(AppState& state, uint64_t limit) {
  const int64_t n = outbox_batch_size(limit);
  Db& db = *state.db;
  // Held until the return, so the selected ids, the records loaded for them and the pending count
  // are read under the same lock.
  auto lock = db.lock();
  LibraryOutbox out;
  std::vector<std::pair<std::string, int64_t>> rows;
  {
    // Only ids and marks are gathered here, and the statement ends with its block before the loop
    // runs further queries for each meme.
    QUIP_TRY(auto st, db.prepare("SELECT id, lib_dirty FROM memes WHERE owner_id IS NULL AND "
                                 "lib_dirty > 0 ORDER BY created_at LIMIT ?1"));
    st.bind(1, n);
    QUIP_TRY(rows, collect_dirty_meme_rows(st));
  }
  out.memes.reserve(rows.size());
  for (const auto& [id, seen] : rows) {
    QUIP_TRY(auto meme, load_meme(db, state.media_dir, id));
    if (!meme) continue;  // gone since the selection: simply absent from the batch
    OutboxMeme m;
    m.id = std::move(meme->id);
    m.file = std::move(meme->file);
    m.created_at = meme->created_at;
    m.data.title = std::move(meme->title);
    m.data.slug = std::move(meme->slug);
    m.data.source_url = std::move(meme->source_url);
    m.data.template_ = std::move(meme->template_);
    m.data.parent_id = std::move(meme->parent_id);
    m.data.favorite = meme->favorite;
    m.data.found_text = std::move(meme->found_text);
    m.data.tags = std::move(meme->tags);
    // m.id has to be used from here on, as meme->id was moved from above.
    QUIP_TRY(m.data.binders, own_binder_ids(db, m.id));
    QUIP_TRY(m.data.layers, outbound_layers(db, state.media_dir, m.id));
    // The mark from the selection, not a fresh read: the acknowledgement compares against exactly
    // this number.
    m.seen = seen;
    out.memes.push_back(std::move(m));
  }
  {
    // The limit applies to binders separately, so a batch of limit 50 can hold 50 memes and 50
    // binders.
    QUIP_TRY(auto st, db.prepare("SELECT id, name, emoji, position, created_at, lib_dirty FROM "
                                 "binders WHERE shared = 0 AND lib_dirty > 0 LIMIT ?1"));
    st.bind(1, n);
    QUIP_TRY(out.binders, collect_dirty_binder_rows(st));
  }
  QUIP_TRY(out.removed_memes, list_lib_removals(db, "meme"));
  QUIP_TRY(out.removed_binders, list_lib_removals(db, "binder"));
  // Counts the memes in this batch too: with 120 waiting and a limit of 50, the batch has 50 memes
  // and pending is 120. Binders and deletions are not included.
  QUIP_TRY(out.pending, count_pending_memes(db));
  return out;
}

Json library_outbox_to_json(const LibraryOutbox& outbox) {
  Json memes = Json::array();
  for (const OutboxMeme& m : outbox.memes) {
    Json j = Json::object();
    j["id"] = m.id;
    j["sha256"] = m.file.sha256;
    j["kind"] = std::string(m.file.kind.text());
    j["mime"] = m.file.mime;
    j["ext"] = m.file.ext;
    j["bytes"] = m.file.bytes;
    // Missing dimensions are written as null, so the key is present either way.
    j["width"] = m.file.width ? Json(*m.file.width) : Json(nullptr);
    j["height"] = m.file.height ? Json(*m.file.height) : Json(nullptr);
    j["createdAt"] = m.created_at;
    j["data"] = data_to_json(m.data);
    j["seen"] = m.seen;
    memes.push_back(std::move(j));
  }
  Json binders = Json::array();
  for (const LibraryBinderRow& b : outbox.binders) {
    Json j = Json::object();
    j["id"] = b.id;
    j["name"] = b.name;
    j["emoji"] = b.emoji;
    j["position"] = b.position;
    j["createdAt"] = b.created_at;
    j["seen"] = b.lib_dirty;
    binders.push_back(std::move(j));
  }
  auto ids = [](const std::vector<std::string>& list) {
    Json arr = Json::array();
    for (const auto& id : list) arr.push_back(id);
    return arr;
  };
  Json out = Json::object();
  out["memes"] = std::move(memes);
  out["binders"] = std::move(binders);
  out["removedMemes"] = ids(outbox.removed_memes);
  out["removedBinders"] = ids(outbox.removed_binders);
  out["pending"] = outbox.pending;
  return out;
}

Status mark_library_sent(AppState& state, const Sent& sent) {
  Db& db = *state.db;
  auto lock = db.lock();
  // Each acknowledgement stands on its own: the first failing statement ends the command and
  // those before it stay done. They run inside one transaction that is committed in either
  // case, so a batch costs one flush to disk instead of one per statement.
  QUIP_TRY(auto tx, Transaction::begin(db));
  // The lambda gives QUIP_TRY and QUIP_CHECK something to return from: a failure leaves the lambda
  // only, and the commit below is still reached.
  Status status = [&]() -> Status {
    auto run_pairs = [&](const char* sql,
                         const std::vector<std::pair<std::string, int64_t>>& pairs) -> Status {
      for (const auto& [id, seen] : pairs) {
        QUIP_TRY(auto st, db.prepare(sql));
        st.bind(1, id).bind(2, seen);
        QUIP_TRY(int64_t n, st.run());
        (void)n;
      }
      return ok_status();
    };
    auto run_ids = [&](const char* sql, const std::vector<std::string>& ids) -> Status {
      for (const auto& id : ids) {
        QUIP_TRY(auto st, db.prepare(sql));
        st.bind(1, id);
        QUIP_TRY(int64_t n, st.run());
        (void)n;
      }
      return ok_status();
    };
    // A meme read at 3 and edited to 4 during the upload matches no row here and stays marked.
    // Zero changed rows is therefore a normal outcome, and the counts are ignored.
    QUIP_CHECK(run_pairs("UPDATE memes SET lib_dirty = 0 WHERE id = ?1 AND lib_dirty = ?2",
                         sent.memes));
    QUIP_CHECK(run_pairs("UPDATE binders SET lib_dirty = 0 WHERE id = ?1 AND lib_dirty = ?2",
                         sent.binders));
    // Deletions have no counter; the id and kind alone decide, and an id no longer queued changes
    // nothing.
    QUIP_CHECK(run_ids("DELETE FROM lib_removals WHERE kind = 'meme' AND id = ?1",
                       sent.removed_memes));
    QUIP_CHECK(run_ids("DELETE FROM lib_removals WHERE kind = 'binder' AND id = ?1",
                       sent.removed_binders));
    return ok_status();
  }();
  // A failed statement undid only itself; what ran before it is kept.
  Status committed = db.in_transaction() ? tx.commit() : ok_status();
  // The first failing statement is reported ahead of any commit error.
  if (!status.ok()) return status;
  return committed;
}

}  // namespace quip::sync
