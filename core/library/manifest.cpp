// Writing and reading the backup manifest (see manifest.h).
#include "library/manifest.h"

#include <limits>
#include <set>

#include "util/json.h"

namespace quip::library {

using json = nlohmann::json;

// Turns the four manifest values into JSON text and back. Writing joins the text by hand, which
// fixes key order and layout; only the app string goes through the JSON library, for quoting, with
// invalid UTF-8 replaced instead of throwing. Reading parses once through a filtering callback,
// then hands each value, found by array position or by key, to one typed reader that fills the
// matching field.
std::string write_manifest(const Manifest& m) {
  std::string out = "{\n";
  out += "  \"app\": " + json(m.app).dump(-1, ' ', false, json::error_handler_t::replace) + ",\n";
  out += "  \"version\": " + std::to_string(m.version) + ",\n";
  out += "  \"createdAt\": " + std::to_string(m.created_at) + ",\n";
  out += "  \"memes\": " + std::to_string(m.memes) + "\n";
  out += "}";
  return out;
}

namespace {

bool read_i64(const json& v, int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  return false;
}

bool read_u32(const json& v, uint32_t& out) {
  int64_t i = 0;
  // The range is checked before narrowing: 4294967295 passes, 4294967296 does not.
  if (!read_i64(v, i) || i < 0 || i > 0xFFFFFFFFll) return false;
  out = static_cast<uint32_t>(i);
  return true;
}

bool read_field(int index, const json& v, Manifest& m) {
  switch (index) {
    case 0:
      if (!v.is_string()) return false;
      m.app = v.get<std::string>();
      return true;
    case 1: return read_u32(v, m.version);
    case 2: return read_i64(v, m.created_at);
    case 3: return read_i64(v, m.memes);
    default: return false;
  }
}

// The order must match the cases of read_field, since the index of a key here is also its case
// there.
constexpr const char* kKeys[] = {"app", "version", "createdAt", "memes"};

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  bool repeated = false;
  std::set<std::string> top_keys;
  // Values below the top level are never needed (other keys are skipped whatever they hold),
  // so they are dropped while parsing; repeated top-level keys are noted.
  json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      // The parsed object would hold a repeated key only once, so a repeat can be seen only here,
      // while parsing.
      if (!top_keys.insert(parsed.get<std::string>()).second) repeated = true;
    }
    if (depth >= 2 && (event == json::parse_event_t::value ||
                       event == json::parse_event_t::object_end ||
                       event == json::parse_event_t::array_end))
      return false;
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return error("bad JSON");
  if (repeated) return error("a key occurs twice");
  Manifest m;
  if (doc.is_array()) {
    // Dropped nested values leave the array shorter, which the size check then refuses.
    if (doc.size() != 4) return error("wrong array length");
    for (int i = 0; i < 4; ++i)
      if (!read_field(i, doc[static_cast<size_t>(i)], m)) return error("wrong type");
    return m;
  }
  if (!doc.is_object()) return error("not an object");
  for (int i = 0; i < 4; ++i) {
    auto it = doc.find(kKeys[i]);
    if (it == doc.end()) return error("missing key");
    if (!read_field(i, *it, m)) return error("wrong type");
  }
  return m;
}

}  // namespace quip::library
