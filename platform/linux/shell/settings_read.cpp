// Settings reads for shortcuts and the typed trigger.
#include "linux/shell/settings_read.h"

#include "util/json.h"

#include "store/settings.h"

namespace quip::shell {

namespace {

// Copies the setting's text out under the database lock and parses it after release, with
// exceptions off, so a failed read, missing row or malformed text becomes JSON null for both
// readers.
nlohmann::json stored_json(Db& db, std::string_view key) {
  std::optional<std::string> text;
  {
    DbLock lock(db);
    auto r = get_setting(db, key);
    if (!r.ok() || !*r) return nlohmann::json();
    text = std::move(**r);
  }
  auto j = nlohmann::json::parse(*text, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

}  // namespace

std::string read_setting_or(Db& db, std::string_view key, std::string_view fallback) {
  auto j = stored_json(db, key);
  if (j.is_string()) return j.get<std::string>();
  return std::string(fallback);
}

bool read_trigger_enabled(Db& db) {
  auto j = stored_json(db, "triggerEnabled");
  // Null, 0 and the string "false" all leave the trigger on.
  return !(j.is_boolean() && !j.get<bool>());
}

}  // namespace quip::shell
