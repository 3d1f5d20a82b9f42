// Readers of every record that reaches the core from outside, by one set of rules:
//  1. an object, or an array read as the values in key order (missing values at its end take
//     their defaults; extra values are refused); any other type: "invalid type: ..., expected
//     struct <Name>";
//  2. keys in any order; unknown keys skipped whatever they hold;
//  3. a known key given twice: "duplicate field `key`";
//  4. a missing required key: "missing field `key`" (the first in key order);
//  5. each value of its key's type; integers are whole JSON numbers in the signed 64-bit
//     range (a fraction or exponent: "invalid type: floating point ...", too large:
//     "invalid value: integer ..."); null only where the record allows it;
//  6. the first failure refuses the whole record.
// Duplicate keys are lost by ordinary JSON parsing, so parse text with parse_json(), which
// keeps a trace of them that the readers see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/json.h"
#include "store/records.h"
#include "util/result.h"

namespace quip {

// Parses JSON text (the whole text: only white space may follow the value). A key that an
// object holds twice is kept as a duplicate marker so that the record readers can refuse it.
// Errors read like "expected value at line 1 column 2"; a value nested more than 512 levels deep
// is refused with "That data is nested too deeply.", so that no walk of the tree can overflow.
Result<Json> parse_json(std::string_view text);
// The marker under which parse_json keeps the second occurrence of a key: "\u0000dup:<key>".
bool is_duplicate_marker(const std::string& key);
// A copy of the value with every duplicate marker removed (for values stored as they come).
Json without_duplicate_markers(const Json& value);

// ---- Exchange records ----

// The meme's newest Studio document carried with it.
struct Layers {
  std::string id;
  std::string name;
  std::string doc;
};

// The user's own fields of a meme (own-library sync); written with the same keys by data_to_json.
struct Data {
  std::string title;
  std::string slug;
  std::optional<std::string> source_url;
  std::optional<std::string> template_;
  std::optional<std::string> parent_id;
  bool favorite = false;
  std::optional<std::string> found_text;
  std::vector<std::string> tags;
  std::vector<std::string> binders;
  std::optional<Layers> layers;
};

struct InMeme {
  std::string id;
  std::string sha256;
  std::string kind;
  std::string mime;
  std::string ext;
  int64_t bytes = 0;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  Data data;
  int64_t created_at = 0;
  bool deleted = false;
};

struct InBinder {
  std::string id;
  std::string name;
  std::string emoji;
  int64_t position = 0;
  int64_t created_at = 0;
  bool deleted = false;
};

struct RemoteMeme {
  std::string id;
  std::string sha256;
  std::string kind;
  std::string mime;
  std::string ext;
  int64_t bytes = 0;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::string title;
  std::string slug;
  std::optional<std::string> source_url;
  std::optional<std::string> template_;
  std::vector<std::string> tags;
  std::string owner_id;
  std::string owner_name;
  int64_t created_at = 0;
  bool deleted = false;
};

// What the service accepted: (id, counter) pairs and removed ids.
struct Sent {
  std::vector<std::pair<std::string, int64_t>> memes;
  std::vector<std::pair<std::string, int64_t>> binders;
  std::vector<std::string> removed_memes;
  std::vector<std::string> removed_binders;
};

// An area of a picture to clean, in pixels.
struct Region {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool drawn = false;
};

// The content of library.json.
struct Pointer {
  std::string path;
};

// ---- Readers ----

Result<MemePatch> read_meme_patch(const Json& value);
Result<BinderUpsert> read_binder_upsert(const Json& value);
Result<InMeme> read_in_meme(const Json& value);
Result<std::vector<InMeme>> read_in_memes(const Json& value);
Result<Data> read_data(const Json& value);
Result<Layers> read_layers(const Json& value);
Result<InBinder> read_in_binder(const Json& value);
Result<std::vector<InBinder>> read_in_binders(const Json& value);
Result<RemoteMeme> read_remote_meme(const Json& value);
Result<std::vector<RemoteMeme>> read_remote_memes(const Json& value);
Result<Sent> read_sent(const Json& value);
Result<Region> read_region(const Json& value);
// The x-regions header: the JSON text of one array of regions.
Result<std::vector<Region>> read_regions_text(std::string_view text);
// The whole text of library.json.
Result<Pointer> read_pointer_text(std::string_view text);

// ---- Writers of the exchange records that the core sends ----
Json data_to_json(const Data& data);
Json layers_to_json(const Layers& layers);
Json pointer_to_json(const Pointer& pointer);

}  // namespace quip
