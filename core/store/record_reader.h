// The shared reading rules of every incoming record (see readers.h), as a small field table
// that each record's reader fills with its keys in record order, and the builders of its
// fields. Used by the readers of each feature's records (store, sync, steal).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/json.h"
#include "store/meme_file.h"
#include "util/result.h"

namespace quip::reader {

// How a JSON value is named in a type error: `string "abc"`, `integer \`5\``, `map` ...
std::string describe(const Json& v);
Error invalid_type(const Json& v, const std::string& expected);

// Typed conversions with the number rules; `expected` words the message.
Result<std::string> text(const Json& v);
Result<std::optional<std::string>> opt_text(const Json& v);
Result<int64_t> integer(const Json& v);
Result<std::optional<int64_t>> opt_integer(const Json& v);
Result<bool> boolean(const Json& v);
Result<float> f32(const Json& v);
Result<std::vector<std::string>> text_list(const Json& v);

struct Field {
  const char* key;
  bool required;
  // Reads the given value into the record; not called for a key that was not given.
  std::function<Status(const Json&)> read;
};

// Field builders: each captures the record's member and reads one JSON value into it.
Field text_field(const char* key, bool required, std::string& out);
Field opt_text_field(const char* key, std::optional<std::string>& out);
Field int_field(const char* key, bool required, int64_t& out);
Field opt_int_field(const char* key, std::optional<int64_t>& out);
Field bool_field(const char* key, bool required, bool& out);
Field list_field(const char* key, bool required, std::vector<std::string>& out);
Field f32_field(const char* key, float& out);
// A kind read from its text (an unknown text kept as it came).
Field kind_field(const char* key, bool required, MemeKind& out);
// The seven fields of a meme's file, all but width and height required, in record order.
std::vector<Field> file_fields(MemeFile& out);
// Fields where null means "not given".
Field text_or_absent(const char* key, std::optional<std::string>& out);
Field kind_or_absent(const char* key, std::optional<MemeKind>& out);
Field int_or_absent(const char* key, std::optional<int64_t>& out);
Field bool_or_absent(const char* key, std::optional<bool>& out);

// Applies the rules to `value`: an object (unknown keys skipped, duplicates of known keys
// refused, first missing required key named) or an array in key order.
Status read_record(const Json& value, const char* struct_name, const std::vector<Field>& fields);

// A JSON array whose every element is read by `one`.
template <class T, class F>
Result<std::vector<T>> read_list(const Json& value, F&& one) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = one(element);
    if (!item.ok()) return std::move(item).take_error();
    out.push_back(std::move(item).value());
  }
  return out;
}

}  // namespace quip::reader
