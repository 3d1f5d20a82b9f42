// Reading loosely shaped JSON from sites: a missing key, a value of another type or an empty
// array counts as absent, and whatever follows an absent step is absent too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace quip::collect {

using nlohmann::json;

// The member `key` of an object, or nullptr.
inline const json* member(const json* j, std::string_view key) {
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

// The first element of a non-empty array, or nullptr.
inline const json* first(const json* j) {
  if (!j || !j->is_array() || j->empty()) return nullptr;
  return &(*j)[0];
}

inline std::optional<std::string> string_at(const json* j) {
  if (!j || !j->is_string()) return std::nullopt;
  return j->get<std::string>();
}

// Follows a path of object keys.
inline const json* path(const json* j, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) j = member(j, k);
  return j;
}

}  // namespace quip::collect
