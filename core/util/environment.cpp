/*
 * Reads the process environment afresh at each call; value() applies the test-only gate and treats
 * empty as unset, and number() and address() build on it, while is_set() and test_mode() look at
 * the raw variable.
 */
#include "util/environment.h"

#include <cstdlib>

namespace quip::env {

namespace {

const char* raw(const Switch& s) {
  // Names are literals from the table, so they are NUL-terminated.
  return std::getenv(s.name.data());
}

}  // namespace

bool test_mode() {
  const char* v = raw(kTestMode);
  return v != nullptr && std::string_view(v) == "1";
}

bool is_set(const Switch& s) { return raw(s) != nullptr; }

std::optional<std::string> value(const Switch& s) {
  if (s.test_only && !test_mode()) return std::nullopt;
  const char* v = raw(s);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

long number(const Switch& s, long fallback) {
  const auto v = value(s);
  if (!v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v->c_str(), &end, 10);
  // strtol leaves `end` at the start when it finds no digits; trailing text is ignored, so "30s"
  // gives 30.
  return end == v->c_str() ? fallback : n;
}

std::string address(const Switch& s, std::string_view fallback) {
  std::string out = value(s).value_or(std::string(fallback));
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace quip::env
