// One reader per incoming record, each a table of its keys in record order.
#include "store/readers.h"

#include "store/record_reader.h"

namespace quip {

namespace r = reader;

namespace {

// Field builders: each captures the record's member and reads one JSON value into it.
r::Field text_field(const char* key, bool required, std::string& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::text(v));
            return ok_status();
          }};
}
r::Field opt_text_field(const char* key, std::optional<std::string>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::opt_text(v));
            return ok_status();
          }};
}
r::Field int_field(const char* key, bool required, int64_t& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::integer(v));
            return ok_status();
          }};
}
r::Field opt_int_field(const char* key, std::optional<int64_t>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::opt_integer(v));
            return ok_status();
          }};
}
r::Field bool_field(const char* key, bool required, bool& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::boolean(v));
            return ok_status();
          }};
}
r::Field list_field(const char* key, bool required, std::vector<std::string>& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::text_list(v));
            return ok_status();
          }};
}
r::Field f32_field(const char* key, float& out) {
  return {key, true, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::f32(v));
            return ok_status();
          }};
}

// Fields where null means "not given".
r::Field text_or_absent(const char* key, std::optional<std::string>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            if (v.is_null()) return ok_status();
            QUIP_TRY(std::string s, r::text(v));
            out = std::move(s);
            return ok_status();
          }};
}
r::Field int_or_absent(const char* key, std::optional<int64_t>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            if (v.is_null()) return ok_status();
            QUIP_TRY(int64_t i, r::integer(v));
            out = i;
            return ok_status();
          }};
}
r::Field bool_or_absent(const char* key, std::optional<bool>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            if (v.is_null()) return ok_status();
            QUIP_TRY(bool b, r::boolean(v));
            out = b;
            return ok_status();
          }};
}
// Three states: absent, null (clear), text.
r::Field tristate_field(const char* key, Tristate<std::string>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(std::optional<std::string> s, r::opt_text(v));
            out = std::move(s);
            return ok_status();
          }};
}

using Pair = std::pair<std::string, int64_t>;

Result<Pair> read_pair(const Json& v) {
  if (!v.is_array()) return r::invalid_type(v, "a tuple of size 2");
  if (v.size() != 2) {
    return error("invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2");
  }
  QUIP_TRY(std::string id, r::text(v[0]));
  QUIP_TRY(int64_t counter, r::integer(v[1]));
  return Pair(std::move(id), counter);
}

r::Field pairs_field(const char* key, std::vector<Pair>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(out, r::read_list<Pair>(v, read_pair));
            return ok_status();
          }};
}

}  // namespace

Result<MemePatch> read_meme_patch(const Json& value) {
  MemePatch p;
  std::optional<std::vector<std::string>> tags;
  const std::vector<r::Field> fields = {
      text_or_absent("title", p.title),
      text_or_absent("slug", p.slug),
      bool_or_absent("favorite", p.favorite),
      tristate_field("template", p.template_),
      {"tags", false,
       [&p](const Json& v) -> Status {
         if (v.is_null()) return ok_status();
         QUIP_TRY(std::vector<std::string> list, r::text_list(v));
         p.tags = std::move(list);
         return ok_status();
       }},
      int_or_absent("width", p.width),
      int_or_absent("height", p.height),
      text_or_absent("kind", p.kind),
      text_or_absent("foundText", p.found_text),
      tristate_field("suggestion", p.suggestion),
  };
  QUIP_CHECK(r::read_record(value, "MemePatch", fields));
  return p;
}

Result<BinderUpsert> read_binder_upsert(const Json& value) {
  BinderUpsert b;
  const std::vector<r::Field> fields = {
      text_field("id", true, b.id),
      text_field("name", true, b.name),
      text_field("emoji", false, b.emoji),
      bool_field("shared", false, b.shared),
      opt_text_field("ownerId", b.owner_id),
      opt_text_field("inviteCode", b.invite_code),
      {"members", false,
       [&b](const Json& v) -> Status {
         if (!v.is_null()) b.members = without_duplicate_markers(v);
         return ok_status();
       }},
  };
  QUIP_CHECK(r::read_record(value, "BinderUpsert", fields));
  return b;
}

Result<Layers> read_layers(const Json& value) {
  Layers l;
  const std::vector<r::Field> fields = {
      text_field("id", false, l.id),
      text_field("name", false, l.name),
      text_field("doc", false, l.doc),
  };
  QUIP_CHECK(r::read_record(value, "Layers", fields));
  return l;
}

Result<Data> read_data(const Json& value) {
  Data d;
  const std::vector<r::Field> fields = {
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
         if (v.is_null()) return ok_status();
         QUIP_TRY(Layers l, read_layers(v));
         d.layers = std::move(l);
         return ok_status();
       }},
  };
  QUIP_CHECK(r::read_record(value, "Data", fields));
  return d;
}

Result<InMeme> read_in_meme(const Json& value) {
  InMeme m;
  const std::vector<r::Field> fields = {
      text_field("id", true, m.id),
      text_field("sha256", true, m.sha256),
      text_field("kind", true, m.kind),
      text_field("mime", true, m.mime),
      text_field("ext", true, m.ext),
      int_field("bytes", true, m.bytes),
      opt_int_field("width", m.width),
      opt_int_field("height", m.height),
      {"data", false,
       [&m](const Json& v) -> Status {
         if (v.is_null()) return r::invalid_type(v, "struct Data");
         QUIP_TRY(m.data, read_data(v));
         return ok_status();
       }},
      int_field("createdAt", true, m.created_at),
      bool_field("deleted", true, m.deleted),
  };
  QUIP_CHECK(r::read_record(value, "InMeme", fields));
  return m;
}

Result<std::vector<InMeme>> read_in_memes(const Json& value) {
  return r::read_list<InMeme>(value, read_in_meme);
}

Result<InBinder> read_in_binder(const Json& value) {
  InBinder b;
  const std::vector<r::Field> fields = {
      text_field("id", true, b.id),
      text_field("name", true, b.name),
      text_field("emoji", false, b.emoji),
      int_field("position", false, b.position),
      int_field("createdAt", false, b.created_at),
      bool_field("deleted", true, b.deleted),
  };
  QUIP_CHECK(r::read_record(value, "InBinder", fields));
  return b;
}

Result<std::vector<InBinder>> read_in_binders(const Json& value) {
  return r::read_list<InBinder>(value, read_in_binder);
}

Result<RemoteMeme> read_remote_meme(const Json& value) {
  RemoteMeme m;
  const std::vector<r::Field> fields = {
      text_field("id", true, m.id),
      text_field("sha256", true, m.sha256),
      text_field("kind", true, m.kind),
      text_field("mime", true, m.mime),
      text_field("ext", true, m.ext),
      int_field("bytes", true, m.bytes),
      opt_int_field("width", m.width),
      opt_int_field("height", m.height),
      text_field("title", true, m.title),
      text_field("slug", true, m.slug),
      opt_text_field("sourceUrl", m.source_url),
      opt_text_field("template", m.template_),
      list_field("tags", true, m.tags),
      text_field("ownerId", true, m.owner_id),
      text_field("ownerName", true, m.owner_name),
      int_field("createdAt", true, m.created_at),
      bool_field("deleted", true, m.deleted),
  };
  QUIP_CHECK(r::read_record(value, "RemoteMeme", fields));
  return m;
}

Result<std::vector<RemoteMeme>> read_remote_memes(const Json& value) {
  return r::read_list<RemoteMeme>(value, read_remote_meme);
}

Result<Sent> read_sent(const Json& value) {
  Sent s;
  const std::vector<r::Field> fields = {
      pairs_field("memes", s.memes),
      pairs_field("binders", s.binders),
      list_field("removedMemes", false, s.removed_memes),
      list_field("removedBinders", false, s.removed_binders),
  };
  QUIP_CHECK(r::read_record(value, "Sent", fields));
  return s;
}

Result<Region> read_region(const Json& value) {
  Region g;
  const std::vector<r::Field> fields = {
      f32_field("x0", g.x0), f32_field("y0", g.y0), f32_field("x1", g.x1), f32_field("y1", g.y1),
      bool_field("drawn", false, g.drawn),
  };
  QUIP_CHECK(r::read_record(value, "Region", fields));
  return g;
}

Result<std::vector<Region>> read_regions_text(std::string_view text) {
  QUIP_TRY(Json value, parse_json(text));
  return r::read_list<Region>(value, read_region);
}

Result<Pointer> read_pointer_text(std::string_view text) {
  QUIP_TRY(Json value, parse_json(text));
  if (!value.is_object()) return r::invalid_type(value, "struct Pointer");
  Pointer p;
  const std::vector<r::Field> fields = {text_field("path", true, p.path)};
  QUIP_CHECK(r::read_record(value, "Pointer", fields));
  return p;
}

Json layers_to_json(const Layers& l) {
  Json j = Json::object();
  j["id"] = l.id;
  j["name"] = l.name;
  j["doc"] = l.doc;
  return j;
}

Json data_to_json(const Data& d) {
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

Json pointer_to_json(const Pointer& p) {
  Json j = Json::object();
  j["path"] = p.path;
  return j;
}

}  // namespace quip
