// One reader per sync record, each a table of its keys in record order.
#include "sync/records.h"

#include "store/record_reader.h"

namespace quip {

using namespace reader;

namespace {

using Pair = std::pair<std::string, int64_t>;

// Turns JSON into sync records, and two of the record types back into JSON. Each object reader
// makes a default record, ties keys to its members through a table of fields, and returns the
// record once read_record has run that table. The list readers apply the single-record reader to
// the elements through read_list. Records nest: read_in_meme calls read_data, which calls
// read_layers, and an error at the bottom travels up as the result of the outermost reader.
Result<Pair> read_pair(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a tuple of size 2");
  // Checked before v[0] and v[1] are touched, so a short array ends in an error and not in a bad
  // index. The array ["a", 7, 1] fails with "invalid length 3".
  if (v.size() != 2) {
    return error("invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2");
  }
  QUIP_TRY(std::string id, text(v[0]));
  QUIP_TRY(int64_t counter, integer(v[1]));
  return Pair(std::move(id), counter);
}

// Appends `more` to a record's field table, keeping record order.
void with_fields(std::vector<Field>& fields, std::vector<Field> more) {
  // `more` is the function's own copy, so its elements can be moved out.
  fields.insert(fields.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

// The lambda keeps a reference to `out`, so the vector must outlive the field. In read_sent both
// belong to the same call.
Field pairs_field(const char* key, std::vector<Pair>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(out, read_list<Pair>(v, read_pair));
            return ok_status();
          }};
}

}  // namespace

Result<Layers> read_layers(const Json& value) {
  Layers l;
  // The fields write straight into `l`, so it must stay in place until read_record is done. The
  // other readers rely on the same order.
  const std::vector<Field> fields = {
      text_field("id", false, l.id),
      text_field("name", false, l.name),
      text_field("doc", false, l.doc),
  };
  QUIP_CHECK(read_record(value, "Layers", fields));
  return l;
}

Result<Data> read_data(const Json& value) {
  Data d;
  const std::vector<Field> fields = {
      text_field("title", false, d.title),
      text_field("slug", false, d.slug),
      opt_text_field("sourceUrl", d.source_url),
      opt_text_field("template", d.template_),
      opt_text_field("parentId", d.parent_id),
      bool_field("favorite", false, d.favorite),
      opt_text_field("foundText", d.found_text),
      list_field("tags", false, d.tags),
      list_field("binders", false, d.binders),
      {"layers", false,
       [&d](const Json& v) -> Status {
         // A null leaves `layers` unset, which is what data_to_json writes for a meme without
         // layers.
         if (v.is_null()) return ok_status();
         // Read into a local first, so d.layers is set only after the whole object was read
         // without error.
         QUIP_TRY(Layers l, read_layers(v));
         d.layers = std::move(l);
         return ok_status();
       }},
  };
  QUIP_CHECK(read_record(value, "Data", fields));
  return d;
}

Result<InMeme> read_in_meme(const Json& value) {
  InMeme m;
  // Not const like the other tables, because it is built in three parts: the id, the keys of the
  // file, then the rest.
  std::vector<Field> fields = {text_field("id", true, m.id)};
  with_fields(fields, file_fields(m.file));
  with_fields(fields, {
      {"data", false,
       [&m](const Json& v) -> Status {
         // Unlike `layers`, a null `data` is an error.
         if (v.is_null()) return invalid_type(v, "struct Data");
         QUIP_TRY(m.data, read_data(v));
         return ok_status();
       }},
      int_field("createdAt", true, m.created_at),
      bool_field("deleted", true, m.deleted),
  });
  QUIP_CHECK(read_record(value, "InMeme", fields));
  return m;
}

Result<std::vector<InMeme>> read_in_memes(const Json& value) {
  return read_list<InMeme>(value, read_in_meme);
}

Result<InBinder> read_in_binder(const Json& value) {
  InBinder b;
  const std::vector<Field> fields = {
      text_field("id", true, b.id),
      text_field("name", true, b.name),
      text_field("emoji", false, b.emoji),
      int_field("position", false, b.position),
      int_field("createdAt", false, b.created_at),
      bool_field("deleted", true, b.deleted),
  };
  QUIP_CHECK(read_record(value, "InBinder", fields));
  return b;
}

Result<std::vector<InBinder>> read_in_binders(const Json& value) {
  return read_list<InBinder>(value, read_in_binder);
}

// The title, slug and tags sit at the top level here, not in a nested `data` object as in
// read_in_meme.
Result<RemoteMeme> read_remote_meme(const Json& value) {
  RemoteMeme m;
  std::vector<Field> fields = {text_field("id", true, m.id)};
  with_fields(fields, file_fields(m.file));
  with_fields(fields, {
      text_field("title", true, m.title),
      text_field("slug", true, m.slug),
      opt_text_field("sourceUrl", m.source_url),
      opt_text_field("template", m.template_),
      list_field("tags", true, m.tags),
      text_field("ownerId", true, m.owner_id),
      text_field("ownerName", true, m.owner_name),
      int_field("createdAt", true, m.created_at),
      bool_field("deleted", true, m.deleted),
  });
  QUIP_CHECK(read_record(value, "RemoteMeme", fields));
  return m;
}

Result<std::vector<RemoteMeme>> read_remote_memes(const Json& value) {
  return read_list<RemoteMeme>(value, read_remote_meme);
}

// For example, "memes": [["a", 3]] gives one pair with id "a" and counter 3, each element going
// through read_pair.
Result<Sent> read_sent(const Json& value) {
  Sent s;
  const std::vector<Field> fields = {
      pairs_field("memes", s.memes),
      pairs_field("binders", s.binders),
      list_field("removedMemes", false, s.removed_memes),
      list_field("removedBinders", false, s.removed_binders),
  };
  QUIP_CHECK(read_record(value, "Sent", fields));
  return s;
}

Json layers_to_json(const Layers& l) {
  Json j = Json::object();
  j["id"] = l.id;
  j["name"] = l.name;
  j["doc"] = l.doc;
  return j;
}

Json data_to_json(const Data& d) {
  // An unset optional becomes an explicit null, so the key is still written. A set but empty
  // string stays "" and remains distinct from null.
  auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  Json j = Json::object();
  j["title"] = d.title;
  j["slug"] = d.slug;
  j["sourceUrl"] = opt(d.source_url);
  j["template"] = opt(d.template_);
  j["parentId"] = opt(d.parent_id);
  j["favorite"] = d.favorite;
  j["foundText"] = opt(d.found_text);
  j["tags"] = d.tags;
  j["binders"] = d.binders;
  j["layers"] = d.layers ? layers_to_json(*d.layers) : Json(nullptr);
  return j;
}

}  // namespace quip
