// One command call as the dispatcher sees it, independent of how it travelled: the command name,
// the calling window, a body (a JSON object of arguments, or raw bytes) and the request's `x-`
// headers. The loopback bridge builds these from HTTP requests; tests build them directly.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"

namespace quip::app {

using json = nlohmann::ordered_json;  // keeps the key order records are written in

// Request headers whose names begin with "x-", in arrival order. Names compare without regard
// to ASCII case; values are kept exactly as received (still percent-encoded).
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<std::pair<std::string, std::string>> items);
  void add(std::string name, std::string value);
  // The first value under `name` (any case), or nullptr.
  const std::string* find(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// Takes the text of a long answer in order, a part at a time, while the rest is still being
// written; the answer the command returns is then the text after the last part.
using AnswerPart = std::function<void(std::string part)>;

struct CommandCall {
  std::string name;
  std::string window = "main";  // "main" or "picker"
  bool raw = false;             // true: `bytes` is the body; false: `args` is
  json args = json::object();   // the JSON arguments (an object) when !raw
  std::string bytes;            // the raw body when raw
  Headers headers;
  // Set by a caller that can pass an answer on as it comes (the shell's pushed bootstrap); a
  // body that writes a long answer may hand it parts. Empty: the answer comes whole.
  AnswerPart answer_part;

  static CommandCall with_args(std::string name, json args, std::string window = "main");
  static CommandCall with_bytes(std::string name, std::string bytes, Headers headers = {},
                                std::string window = "main");
};

}  // namespace quip::app
