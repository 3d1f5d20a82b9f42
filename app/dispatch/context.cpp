// Typed readers of checked JSON arguments, and deferred answers.
#include "dispatch/context.h"

#include <atomic>
#include <cassert>

namespace quip::app {
namespace {
// Reads a command's JSON arguments out of its call and hands its answer over to another thread
// when asked. The typed readers go through value(), which returns a reference into the call or to
// one shared null, so no lookup fails or leaves a dangling temporary. On a missing or mistyped
// argument they fall back to an empty value.
const json& null_json() {
  static const json n(nullptr);
  return n;
}
}  // namespace

const json& CommandContext::value(std::string_view key) const {
  // A raw call carries no JSON arguments, so every key reads as null.
  if (call_.raw || !call_.args.is_object()) return null_json();
  auto it = call_.args.find(std::string(key));
  return it == call_.args.end() ? null_json() : *it;
}

std::string CommandContext::text(std::string_view key) const {
  const json& v = value(key);
  assert(v.is_string());
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> CommandContext::opt_text(std::string_view key) const {
  const json& v = value(key);
  // A missing key, an explicit null and a non-string all give nullopt; absence is normal here,
  // hence no assert.
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

bool CommandContext::boolean(std::string_view key) const {
  const json& v = value(key);
  assert(v.is_boolean());
  return v.is_boolean() && v.get<bool>();
}

int64_t CommandContext::integer(std::string_view key) const {
  const json& v = value(key);
  assert(v.is_number_integer());
  return v.is_number_integer() ? v.get<int64_t>() : 0;
}

uint64_t CommandContext::unsigned_integer(std::string_view key) const {
  const json& v = value(key);
  assert(v.is_number_integer());
  return v.is_number_integer() ? v.get<uint64_t>() : 0;
}

double CommandContext::number(std::string_view key) const {
  const json& v = value(key);
  assert(v.is_number());
  // Integers pass is_number() too, so 3 reads as 3.0.
  return v.is_number() ? v.get<double>() : 0.0;
}

std::vector<std::string> CommandContext::texts(std::string_view key) const {
  std::vector<std::string> out;
  const json& v = value(key);
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    // Non-strings are skipped: ["a", 1, "b"] gives "a" and "b".
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

Responder CommandContext::defer() {
  deferred_ = true;
  // The answer goes out once, whatever the caller does with the copies.
  auto once = std::make_shared<std::atomic<bool>>(false);
  // Copied, because the context is a local of Dispatcher::run and is gone when a late answer
  // arrives.
  Responder inner = responder_;
  return [once, inner](CommandResult r) {
    // exchange() returns the old value, so just the first caller sees false and goes on, even when
    // threads race.
    if (once->exchange(true)) return;
    if (inner) inner(std::move(r));
  };
}

}  // namespace quip::app
