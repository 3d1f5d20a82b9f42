// Argument checks with one wording for their reasons, so that the front end sees the same for
// every command: "invalid type: string \"x\", expected a boolean".
#include "dispatch/args.h"

#include <cmath>
#include <limits>

namespace quip::app {
namespace {

// How a JSON value is named in a reason ("string \"x\"", "integer `5`", "map", ...).
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // dump() adds the quotes and escapes inner quotes and line breaks, so the text stays on one
    // line within the reason.
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: {
      // dump() writes the short form, 1.5 as "1.5", where std::to_string would give "1.500000".
      std::string s = v.dump();
      return "floating point `" + s + "`";
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "value";
  }
  return "value";
}

// The number 5 where a boolean is due gives "invalid type: integer `5`, expected a boolean".
std::string wrong_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::optional<std::string> check_text(const json& v) {
  if (v.is_string()) return std::nullopt;
  return wrong_type(v, "a string");
}

}  // namespace

// Tests the stored JSON type and converts nothing: "5" is no number and 5.0 is no whole number. A
// value of the right kind but out of range is worded "invalid value", one of the wrong kind
// "invalid type".
std::optional<std::string> arg_type_mismatch(const json& v, const ArgSpec& spec) {
  switch (spec.type) {
    case ArgType::Text: return check_text(v);
    case ArgType::OptText:
      if (v.is_null()) return std::nullopt;
      return check_text(v);
    case ArgType::Bool:
      if (v.is_boolean()) return std::nullopt;
      return wrong_type(v, "a boolean");
    case ArgType::Int:
      // The library's parser stores non-negative whole numbers as unsigned, and
      // is_number_integer() is true for both forms. Negative numbers are accepted here, and the
      // unsigned form needs the range test below: 9223372036854775807 passes, 9223372036854775808
      // is an invalid value.
      if (v.is_number_integer() && !v.is_number_unsigned()) return std::nullopt;
      if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return "invalid value: " + describe(v) + ", expected i64";
      }
      return wrong_type(v, "i64");
    case ArgType::UInt:
      if (v.is_number_unsigned()) return std::nullopt;
      // Reached only by the signed form, which holds negatives from parsed text and also
      // non-negative values set in code from a signed integer. So 7 passes in either form and -1
      // is refused.
      if (v.is_number_integer()) {
        if (v.get<int64_t>() >= 0) return std::nullopt;
        return "invalid value: " + describe(v) + ", expected u64";
      }
      return wrong_type(v, "u64");
    case ArgType::Number:
      if (v.is_number()) return std::nullopt;
      return wrong_type(v, "f64");
    case ArgType::TextList:
      if (!v.is_array()) return wrong_type(v, "a sequence");
      for (const auto& e : v) {
        if (auto m = check_text(e)) return m;
      }
      return std::nullopt;
    case ArgType::Json: return std::nullopt;
    case ArgType::Record:
      // Only the outer shape is tested here; the fields are left to the record reader that the
      // command body calls.
      if (v.is_object() || v.is_array()) return std::nullopt;
      return wrong_type(v, "struct " + std::string(spec.record));
    case ArgType::RecordList:
      if (!v.is_array()) return wrong_type(v, "a sequence");
      for (const auto& e : v) {
        if (!e.is_object() && !e.is_array()) return wrong_type(e, "struct " + std::string(spec.record));
      }
      return std::nullopt;
    case ArgType::TextPairList:
      if (!v.is_array()) return wrong_type(v, "a sequence");
      for (const auto& e : v) {
        // The order matters: size() of a text is 1, so without the array test first a bare text
        // would be reported as a wrong length. ["a"] gives "invalid length 1", and an empty outer
        // list passes.
        if (!e.is_array()) return wrong_type(e, "a tuple of size 2");
        if (e.size() != 2) return "invalid length " + std::to_string(e.size()) + ", expected a tuple of size 2";
        for (const auto& s : e) {
          if (auto m = check_text(s)) return m;
        }
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(reason);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::optional<std::string> check_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                      const json& args) {
  for (const ArgSpec& spec : specs) {
    // Arguments that are not an object count as having no keys, so the first required key is
    // reported missing. Keys without a spec are never looked at.
    auto it = args.is_object() ? args.find(std::string(spec.key)) : args.end();
    if (it == args.end()) {
      // Only OptText may be absent. A Json key may hold null but must be there.
      if (spec.type == ArgType::OptText) continue;
      return missing_key_text(command, spec.key);
    }
    // Puts the bare reason into the full sentence, which names the key and the command.
    if (auto why = arg_type_mismatch(*it, spec)) return invalid_arg_text(command, spec.key, *why);
  }
  return std::nullopt;
}

}  // namespace quip::app
