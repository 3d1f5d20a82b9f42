// What every command answers: a JSON value, raw bytes, or one error text that the front end
// shows unchanged. Nothing is thrown across the command boundary; the dispatcher turns a stray
// exception into an error text as well.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "util/json.h"

#include "util/result.h"

namespace quip::app {

using json = nlohmann::ordered_json;  // keeps the key order records are written in

// Raw bytes answered as application/octet-stream.
struct Bytes {
  std::string data;
};

// A JSON answer already written as compact text (the fast path for large lists).
struct JsonText {
  std::string text;
};

class CommandResult {
 public:
  enum class Kind { Json, JsonText, Bytes, Error };

  CommandResult() : v_(json(nullptr)) {}
  CommandResult(json value) : v_(std::move(value)) {}          // NOLINT: implicit on purpose
  CommandResult(JsonText text) : v_(std::move(text)) {}        // NOLINT
  CommandResult(Bytes bytes) : v_(std::move(bytes)) {}         // NOLINT
  CommandResult(quip::Error e) : v_(std::move(e)) {}           // NOLINT

  static CommandResult null() { return CommandResult(json(nullptr)); }
  static CommandResult bytes(std::string data) { return CommandResult(Bytes{std::move(data)}); }
  static CommandResult json_text(std::string text) { return CommandResult(JsonText{std::move(text)}); }
  static CommandResult fail(std::string text) { return CommandResult(quip::error(std::move(text))); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool ok() const { return kind() != Kind::Error; }
  bool is_json() const { return kind() == Kind::Json || kind() == Kind::JsonText; }
  const json& value() const { return std::get<0>(v_); }
  const std::string& text() const { return std::get<1>(v_).text; }
  const std::string& data() const { return std::get<2>(v_).data; }
  const std::string& error() const { return std::get<3>(v_).message; }
  // The text or bytes of the answer, moved out (a large answer is sent without a copy).
  std::string take_text() && { return std::move(std::get<1>(v_).text); }
  std::string take_data() && { return std::move(std::get<2>(v_).data); }

  // The JSON answer as text (either form), as the bridge sends it; texts that are not UTF-8 have
  // U+FFFD in place of their broken bytes, as the bridge writes them.
  std::string json_body() const {
    return kind() == Kind::JsonText ? text() : value().dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // The same, moved out when it is text already (a large answer is not copied).
  std::string take_json_body() && { return kind() == Kind::JsonText ? std::move(*this).take_text() : json_body(); }
  // The JSON answer as a value (either form); null for bytes and errors.
  json parsed() const {
    if (kind() == Kind::Json) return value();
    if (kind() == Kind::JsonText) return json::parse(text());
    return json(nullptr);
  }

 private:
  std::variant<json, JsonText, Bytes, quip::Error> v_;
};

// A Status as a command answer: null on success, else its sentence.
inline CommandResult from_status(const quip::Status& s) {
  return s.ok() ? CommandResult::null() : CommandResult::fail(s.error());
}

}  // namespace quip::app
