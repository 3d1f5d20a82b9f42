// The readers of the store's own records that the front end sends (a meme's edits, a binder),
// each a table of its keys in record order.
#include "store/readers.h"

#include "store/record_reader.h"

namespace quip {

namespace r = reader;
using namespace reader;

namespace {

// Three states: absent, null (clear), text.
Field tristate_field(const char* key, Tristate<std::string>& out) {
  // opt_text turns null into an empty optional, and assigning that records a clear. A missing key
  // never runs this reader, so `out` stays in its absent state.
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(std::optional<std::string> s, r::opt_text(v));
            out = std::move(s);
            return ok_status();
          }};
}

}  // namespace

// No key is required, so an empty object gives a patch that changes nothing. The order of the
// table is also the order of the array form, so moving an entry changes which value it receives.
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
         // Null counts as not given, whereas an empty list is stored as a list with no tags.
         if (v.is_null()) return ok_status();
         QUIP_TRY(std::vector<std::string> list, r::text_list(v));
         p.tags = std::move(list);
         return ok_status();
       }},
      int_or_absent("width", p.width),
      int_or_absent("height", p.height),
      kind_or_absent("kind", p.kind),
      text_or_absent("foundText", p.found_text),
      tristate_field("suggestion", p.suggestion),
  };
  QUIP_CHECK(r::read_record(value, "MemePatch", fields));
  return p;
}

// Only id and name are required. A null emoji or shared is refused because their readers take no
// null, but a null ownerId or inviteCode reads as empty.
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
         // Members are kept as they come, so the markers parse_json adds for repeated keys must be
         // removed or they would stay in the data as keys.
         if (!v.is_null()) b.members = without_duplicate_markers(v);
         return ok_status();
       }},
  };
  QUIP_CHECK(r::read_record(value, "BinderUpsert", fields));
  return b;
}

}  // namespace quip
