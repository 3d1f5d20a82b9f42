// search_by_text: the order of the steps of one visual search and the JSON form of its answer.
#include "seeing/visual_search.h"

#include <charconv>
#include <cmath>

#include "util/json.h"

#include "seeing/visual_search_internal.h"

namespace quip::seeing {

quip::Result<std::vector<VisualHit>> search_by_text(Db& db, const std::filesystem::path& models_dir,
                                                    Seeing& seeing, std::string_view query) {
  using namespace search;
  const std::string text = normalize_query(query);
  if (count_letters_and_digits(text) < kMinQueryChars) return std::vector<VisualHit>{};
  if (!search_models_ready(models_dir)) return std::vector<VisualHit>{};

  QUIP_TRY(std::vector<float> query_vec, query_vector(models_dir, seeing, text));
  // Our own reference: the index round may empty the field while we score.
  QUIP_TRY(StoredVectors stored, take_stored_vectors(db, seeing));
  if (stored->empty()) return std::vector<VisualHit>{};

  const std::vector<Candidate> kept = select_candidates(score_all(*stored, query_vec));
  return map_to_memes(db, kept);
}

std::string visual_hits_json(const std::vector<VisualHit>& hits) {
  std::string out = "[";
  char number[32];
  for (size_t i = 0; i < hits.size(); ++i) {
    if (i) out += ',';
    out += "{\"id\":";
    out += nlohmann::json(hits[i].id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ",\"score\":";
    const float s = hits[i].score;
    if (std::isfinite(s)) {
      // Shortest decimal that reads back as the same float.
      auto [end, ec] = std::to_chars(number, number + sizeof number, s);
      out.append(number, ec == std::errc() ? end : number);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace quip::seeing
