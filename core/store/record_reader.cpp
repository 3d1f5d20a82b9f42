// The shared reading rules of incoming records.
#include "store/record_reader.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "store/readers.h"

namespace quip::reader {

namespace {
// With 17 significant digits two different doubles never print alike. The price is visible
// rounding: 0.1 is written as 0.10000000000000001, while 1.5 stays 1.5.
std::string number_text(double d) {
  std::ostringstream s;
  s.precision(17);
  s << d;
  return s.str();
}
}  // namespace

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + number_text(v.get<double>()) + "`";
    // dump adds the quotes and escapes. The replace handler puts a replacement character for
    // invalid UTF-8, where the default handler would throw while the error is being worded.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::discarded: return "value";
  }
  return "value";
}

// A 5 where text is wanted gives "invalid type: integer `5`, expected a string".
Error invalid_type(const Json& v, const std::string& expected) {
  return error("invalid type: " + describe(v) + ", expected " + expected);
}

Result<std::string> text(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<std::optional<std::string>> opt_text(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  QUIP_TRY(std::string s, text(v));
  return std::optional<std::string>(std::move(s));
}

Result<int64_t> integer(const Json& v) {
  // is_number_integer() is true for unsigned values too, so the second test leaves only the signed
  // ones here. The parser holds whole numbers without a minus sign as unsigned, which is why both
  // forms must be handled.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // The check comes before the cast so that a large value cannot turn negative:
    // 9223372036854775807 passes and 9223372036854775808 is refused.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return error("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    return static_cast<int64_t>(u);
  }
  // 3.0 and 1e3 end here as well, because a number written with a fraction or exponent is held as
  // floating point even when its value is whole.
  return invalid_type(v, "i64");
}

Result<std::optional<int64_t>> opt_integer(const Json& v) {
  if (v.is_null()) return std::optional<int64_t>();
  QUIP_TRY(int64_t i, integer(v));
  return std::optional<int64_t>(i);
}

Result<bool> boolean(const Json& v) {
  // There is no conversion from other types: 0, 1 and the string "true" are all refused.
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<float> f32(const Json& v) {
  // Whole numbers are accepted along with fractions. Narrowing may round the value, so 16777217
  // becomes 16777216.
  if (!v.is_number()) return invalid_type(v, "f32");
  return static_cast<float>(v.get<double>());
}

Result<std::vector<std::string>> text_list(const Json& v) {
  // One element that is not a string, null included, fails the whole list.
  return read_list<std::string>(v, [](const Json& e) { return text(e); });
}

// Values go straight into the caller's record as they are read. After an error the record may be
// partly filled, so the caller must drop it, as the readers in readers.cpp do by returning the
// error instead.
Status read_record(const Json& value, const char* struct_name, const std::vector<Field>& fields) {
  const std::string expected = std::string("struct ") + struct_name;
  if (value.is_array()) {
    const size_t n = value.size();
    if (n > fields.size()) {
      return error("invalid length " + std::to_string(n) + ", expected " + expected + " with " +
                   std::to_string(fields.size()) + " elements");
    }
    // Position alone picks the field. A null in the array is not a gap: it goes to that field's
    // reader, which may refuse it.
    for (size_t i = 0; i < n; ++i) QUIP_CHECK(fields[i].read(value[i]));
    // Only fields past the end of the array count as not given. With the seven entries of
    // file_fields, five values are enough because width and height are optional, but four fail
    // with "invalid length 4" since bytes is missing.
    for (size_t i = n; i < fields.size(); ++i) {
      if (fields[i].required) {
        return error("invalid length " + std::to_string(n) + ", expected " + expected + " with " +
                     std::to_string(fields.size()) + " elements");
      }
    }
    return ok_status();
  }
  if (!value.is_object()) return invalid_type(value, expected);

  // One flag for each field, used both to catch a second value and to find required keys that
  // never came.
  std::vector<bool> given(fields.size(), false);
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const bool dup = is_duplicate_marker(key);
    // The marker prefix is five characters long, a zero character followed by "dup:", so this
    // leaves the plain key.
    const std::string name = dup ? key.substr(5) : key;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (name != fields[i].key) continue;
      // A marker is proof of a repeated key by itself, so it is refused even if it comes before
      // the plain key. A repeated unknown key matches no field and is skipped like other unknown
      // keys.
      if (dup || given[i]) return error("duplicate field `" + name + "`");
      given[i] = true;
      // Values are read while the keys are walked, so a value of the wrong type is reported ahead
      // of a missing key.
      QUIP_CHECK(fields[i].read(it.value()));
      break;
    }
  }
  // Walking the table and not the object makes the first missing key in record order the one that
  // is named.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !given[i]) {
      return error(std::string("missing field `") + fields[i].key + "`");
    }
  }
  return ok_status();
}

// ---- Field builders ----
Field text_field(const char* key, bool required, std::string& out) {
  // The lambda keeps a reference to `out`, as in the other builders, so the record must stay alive
  // and in place until read_record has run. The key is kept as a bare pointer, which a string
  // literal satisfies.
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, text(v));
            return ok_status();
          }};
}
Field opt_text_field(const char* key, std::optional<std::string>& out) {
  // Null overwrites `out` with an empty optional, while a missing key leaves what was there.
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(out, opt_text(v));
            return ok_status();
          }};
}
Field int_field(const char* key, bool required, int64_t& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, integer(v));
            return ok_status();
          }};
}
Field opt_int_field(const char* key, std::optional<int64_t>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            QUIP_TRY(out, opt_integer(v));
            return ok_status();
          }};
}
Field bool_field(const char* key, bool required, bool& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, boolean(v));
            return ok_status();
          }};
}
Field list_field(const char* key, bool required, std::vector<std::string>& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(out, text_list(v));
            return ok_status();
          }};
}
Field kind_field(const char* key, bool required, MemeKind& out) {
  return {key, required, [&out](const Json& v) -> Status {
            QUIP_TRY(std::string s, text(v));
            out = MemeKind::parse(s);
            return ok_status();
          }};
}
std::vector<Field> file_fields(MemeFile& out) {
  // The order here is the order of the array form. The fields refer to members of `out`, so the
  // list must not be used after that object is gone.
  return {
      text_field("sha256", true, out.sha256),
      kind_field("kind", true, out.kind),
      text_field("mime", true, out.mime),
      text_field("ext", true, out.ext),
      int_field("bytes", true, out.bytes),
      opt_int_field("width", out.width),
      opt_int_field("height", out.height),
  };
}
Field f32_field(const char* key, float& out) {
  // The key is required and null is refused, since f32 accepts numbers only.
  return {key, true, [&out](const Json& v) -> Status {
            QUIP_TRY(out, f32(v));
            return ok_status();
          }};
}

// Fields where null means "not given".
Field text_or_absent(const char* key, std::optional<std::string>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            // Returning before `out` is touched makes null the same as a missing key. Without this
            // test text() would refuse the null.
            if (v.is_null()) return ok_status();
            QUIP_TRY(std::string s, text(v));
            out = std::move(s);
            return ok_status();
          }};
}
Field kind_or_absent(const char* key, std::optional<MemeKind>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            // Null has to be caught before text() sees it; other values must be strings, and the
            // parsed kind is then stored.
            if (v.is_null()) return ok_status();
            QUIP_TRY(std::string s, text(v));
            out = MemeKind::parse(s);
            return ok_status();
          }};
}
Field int_or_absent(const char* key, std::optional<int64_t>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            if (v.is_null()) return ok_status();
            QUIP_TRY(int64_t i, integer(v));
            out = i;
            return ok_status();
          }};
}
Field bool_or_absent(const char* key, std::optional<bool>& out) {
  return {key, false, [&out](const Json& v) -> Status {
            if (v.is_null()) return ok_status();
            QUIP_TRY(bool b, boolean(v));
            out = b;
            return ok_status();
          }};
}
}  // namespace quip::reader
