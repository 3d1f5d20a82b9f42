// The records of the two syncs as they cross the wire: a meme and a binder of the own library
// (with the user's own fields, `Data`), a meme of a shared binder, and what the service
// accepted. Read by the store's shared rules (store/readers.h); `Data` and `Layers` are also
// written, with the same keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/json.h"
#include "store/meme_file.h"
#include "util/result.h"

namespace quip {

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
  MemeFile file;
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
  MemeFile file;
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

// ---- Readers ----

Result<InMeme> read_in_meme(const Json& value);
Result<std::vector<InMeme>> read_in_memes(const Json& value);
Result<Data> read_data(const Json& value);
Result<Layers> read_layers(const Json& value);
Result<InBinder> read_in_binder(const Json& value);
Result<std::vector<InBinder>> read_in_binders(const Json& value);
Result<RemoteMeme> read_remote_meme(const Json& value);
Result<std::vector<RemoteMeme>> read_remote_memes(const Json& value);
Result<Sent> read_sent(const Json& value);

// ---- Writers (the same keys, in record order) ----
Json data_to_json(const Data& data);
Json layers_to_json(const Layers& layers);

}  // namespace quip
