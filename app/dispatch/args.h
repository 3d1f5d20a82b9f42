// Argument specifications of the command table and the checks the dispatcher makes before any
// command body runs: a missing required key, a value of the wrong JSON type, or a raw body sent to
// a JSON-argument command is refused with the texts the front end expects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace quip::app {

using json = nlohmann::ordered_json;  // keeps the key order records are written in

enum class ArgType {
  Text,          // a JSON string
  OptText,       // a string, null or missing
  Bool,          // true or false
  Int,           // a whole number in the signed 64-bit range
  UInt,          // a whole number from 0 to 2^64 - 1
  Number,        // any JSON number
  TextList,      // an array of strings
  Json,          // any JSON value (null included), but the key must be present
  Record,        // an object (or array) read by the body with a record reader; `record` names it
  RecordList,    // an array of such records
  TextPairList,  // an array of two-element string arrays
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  std::string_view record = {};  // "MemePatch", ... for Record and RecordList
};

// Why `value` is not of `type`, in the wording every command's rejection uses ("invalid type:
// string \"x\", expected a boolean"); nullopt when it is acceptable.
std::optional<std::string> arg_type_mismatch(const json& value, const ArgSpec& spec);

// The three rejections, worded as the front end's error handling expects them.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// Checks a JSON object of arguments against the spec list, in the list's order; the first
// problem is returned as its rejection text.
std::optional<std::string> check_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                      const json& args);

}  // namespace quip::app
