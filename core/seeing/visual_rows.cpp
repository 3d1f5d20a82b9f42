// The database side of visual search: reading the stored embeddings into Seeing's shared list,
// and mapping picture digests back to the memes that hold them.
#include <cstring>
#include <mutex>

#include "seeing/visual_search_internal.h"
#include "util/text.h"

namespace quip::seeing::search {

namespace {

constexpr const char* kStoredSql =
    "SELECT sha256, embedding FROM seen WHERE version = ?1 AND embedding IS NOT NULL";
constexpr const char* kMemesSql = "SELECT id FROM memes WHERE sha256 = ?1";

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
  QUIP_TRY(Stmt st, db.prepare_once(kStoredSql));
  st.bind(1, int64_t{kIndexVersion});
  StoredList::Builder out;
  while (true) {
    QUIP_TRY(bool row, st.step());
    if (!row) break;
    QUIP_TRY(std::string_view sha, st.text_view(0));
    if (!quip::is_valid_utf8(sha)) {
      return quip::error("Invalid UTF-8 text at index: 0, name: " + st.column_name(0));
    }
    QUIP_TRY(std::string_view data, st.strict_blob_view(1));
    out.add(std::string(sha), decode_embedding(data));
  }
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
    st.bind(1, *c.sha256);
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
