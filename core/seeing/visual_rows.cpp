// The database side of visual search: reading the stored embeddings into Seeing's shared list,
// and mapping picture digests back to the memes that hold them.
#include <cstring>
#include <mutex>

#include <sqlite3.h>

#include "seeing/visual_search_internal.h"
#include "util/text.h"

namespace quip::seeing::search {

namespace {

constexpr const char* kStoredSql =
    "SELECT sha256, embedding FROM seen WHERE version = ?1 AND embedding IS NOT NULL";
constexpr const char* kMemesSql = "SELECT id FROM memes WHERE sha256 = ?1";

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    case SQLITE_NULL: return "Null";
    default: return "Unknown";
  }
}

// The same wording as the store's typed column reads.
quip::Error column_error(sqlite3_stmt* st, int col, const char* what) {
  const char* name = sqlite3_column_name(st, col);
  return quip::error(std::string(what) + " at index: " + std::to_string(col) + ", name: " + (name ? name : "?"));
}

struct Finalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

}  // namespace

std::vector<float> decode_embedding(std::string_view blob) {
  std::vector<float> v(blob.size() / 4);
  for (size_t i = 0; i < v.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data()) + 4 * i;
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    std::memcpy(&v[i], &bits, 4);
  }
  return v;
}

quip::Result<StoredList> read_stored_vectors(Db& db) {
  // Read once per index change and never again until then: kept out of the statement cache.
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db.raw(), kStoredSql, -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, Finalize> st(raw);
  if (rc != SQLITE_OK) return db.error(rc);
  rc = sqlite3_bind_int64(st.get(), 1, kIndexVersion);
  if (rc != SQLITE_OK) return db.error(rc);
  StoredList::Builder out;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const int sha_type = sqlite3_column_type(st.get(), 0);
    if (sha_type != SQLITE_TEXT)
      return column_error(st.get(), 0, (std::string("Invalid column type ") + storage_name(sha_type)).c_str());
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    std::string_view sha(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st.get(), 0)));
    if (!quip::is_valid_utf8(sha)) return column_error(st.get(), 0, "Invalid UTF-8 text");
    const int emb_type = sqlite3_column_type(st.get(), 1);
    if (emb_type != SQLITE_BLOB)
      return column_error(st.get(), 1, (std::string("Invalid column type ") + storage_name(emb_type)).c_str());
    const void* blob = sqlite3_column_blob(st.get(), 1);
    const int bytes = sqlite3_column_bytes(st.get(), 1);
    std::string_view data(blob ? static_cast<const char*>(blob) : "", blob ? static_cast<size_t>(bytes) : 0);
    out.add(std::string(sha), decode_embedding(data));
  }
  if (rc != SQLITE_DONE) return db.error(rc);
  return std::move(out).finish();
}

quip::Result<StoredVectors> take_stored_vectors(Db& db, Seeing& seeing) {
  std::lock_guard held(seeing.stored_vectors_mu);
  if (!seeing.stored_vectors) {
    StoredList list;
    {
      auto lock = db.lock();
      QUIP_TRY(list, read_stored_vectors(db));
    }
    seeing.stored_vectors = std::make_shared<const StoredList>(std::move(list));
  }
  return seeing.stored_vectors;
}

quip::Result<std::vector<VisualHit>> map_to_memes(Db& db, const std::vector<Candidate>& candidates) {
  std::vector<VisualHit> hits;
  if (candidates.empty()) return hits;
  auto lock = db.lock();
  QUIP_TRY(Stmt st, db.prepare(kMemesSql));
  for (const Candidate& c : candidates) {
    st.reset();
    const std::string& sha = *c.sha256;
    const int rc = sqlite3_bind_text64(st.raw(), 1, sha.data(), sha.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return db.error(rc);
    while (true) {
      auto row = st.step();
      if (!row.ok() || !*row) break;  // a failing step ends this digest's rows only
      auto id = st.text(0);
      if (!id.ok()) continue;         // an id that is not text is left out
      hits.push_back(VisualHit{std::move(id).value(), c.score});
    }
  }
  return hits;
}

}  // namespace quip::seeing::search
