// Internal: compact JSON text writing for the store's record writers (the fast path that
// skips building a JSON tree). Invalid UTF-8 is written as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quip::json_text {

void string(std::string& out, std::string_view text);
void opt_string(std::string& out, const std::optional<std::string>& text);
void integer(std::string& out, int64_t value);
void opt_integer(std::string& out, const std::optional<int64_t>& value);
void boolean(std::string& out, bool value);
void strings(std::string& out, const std::vector<std::string>& list);
// `"key":` (the key is a literal of ours, never escaped).
inline void key(std::string& out, const char* name, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace quip::json_text
