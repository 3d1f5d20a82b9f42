// What every command answers: a JSON value, raw bytes, or one error text that the front end
// shows unchanged. Nothing is thrown across the command boundary; the dispatcher turns a stray
// exception into an error text as well.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quip::app {

using json = nlohmann::json;

// Raw bytes answered as application/octet-stream.
struct Bytes {
  std::string data;
};

class CommandResult {
 public:
  enum class Kind { Json, Bytes, Error };

  CommandResult() : v_(json(nullptr)) {}
  CommandResult(json value) : v_(std::move(value)) {}          // NOLINT: implicit on purpose
  CommandResult(Bytes bytes) : v_(std::move(bytes)) {}         // NOLINT
  CommandResult(quip::Error e) : v_(std::move(e)) {}           // NOLINT

  static CommandResult null() { return CommandResult(json(nullptr)); }
  static CommandResult bytes(std::string data) { return CommandResult(Bytes{std::move(data)}); }
  static CommandResult fail(std::string text) { return CommandResult(quip::error(std::move(text))); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool ok() const { return kind() != Kind::Error; }
  const json& value() const { return std::get<0>(v_); }
  const std::string& data() const { return std::get<1>(v_).data; }
  const std::string& error() const { return std::get<2>(v_).message; }

 private:
  std::variant<json, Bytes, quip::Error> v_;
};

// A Status as a command answer: null on success, else its sentence.
inline CommandResult from_status(const quip::Status& s) {
  return s.ok() ? CommandResult::null() : CommandResult::fail(s.error());
}

}  // namespace quip::app
