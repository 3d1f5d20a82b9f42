/*
 * Searches an override list that env::value() yields only in test mode; a name it doesn't hold
 * keeps its pinned digest.
 */
#include "util/pinned_digest.h"


#include "util/environment.h"

namespace quip {

std::string pinned_digest(std::string_view name, std::string_view pinned) {
  const auto given = env::value(env::kTestModelSha256);
  if (!given) return std::string(pinned);
  std::string_view list(*given);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Without a comma this takes the whole rest. For "b" in "a=11,b=22", "a=11" is dropped and
    // "22" returned.
    const std::string_view item = list.substr(0, comma);
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == name) return std::string(item.substr(eq + 1));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return std::string(pinned);
}

}  // namespace quip
