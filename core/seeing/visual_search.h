// Visual search by text: the memes whose stored CLIP picture embedding lies close to the CLIP
// text embedding of a query, each with its cosine similarity, best first.
//
// The search keeps what it loads in Seeing (seeing_state.h): the text encoder and tokenizer
// (loaded by the first search and kept), the last query's vector (so the same query is encoded
// once), and the stored embeddings (read from the `seen` table once and shared by every search
// until the index round empties the field). Scoring runs without any lock on the search's own
// reference to that list.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "seeing/seeing_state.h"
#include "store/db.h"
#include "util/result.h"

namespace quip::seeing {

// One element of the answer: a meme and its picture's similarity to the query (-1 to 1).
struct VisualHit {
  std::string id;
  float score = 0;
};

// The search itself (run on the blocking pool). An empty list when the query has fewer than
// three letters or digits (nothing is loaded or locked then), when the search model files are
// not all present, or when nothing is indexed. Failures are the runtime's, the tokenizer's or
// the database's own texts. Writes nothing and emits nothing.
quip::Result<std::vector<VisualHit>> search_by_text(Db& db, const std::filesystem::path& models_dir,
                                                    Seeing& seeing, std::string_view query);

// The compact JSON array of the hits: [{"id":"...","score":0.31},...], each score the shortest
// decimal that reads back as the same 32-bit float, a score that is not finite as null.
std::string visual_hits_json(const std::vector<VisualHit>& hits);

}  // namespace quip::seeing
