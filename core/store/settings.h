// The `settings` table: key to JSON text. The caller holds the connection's lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.h"
#include "store/json.h"
#include "util/result.h"

namespace quip {

// Every setting, ordered by the key's bytes; a stored text that is not JSON is given as a
// JSON string of that text.
using SettingsMap = std::map<std::string, Json>;

// The stored value text, or nullopt when the key has no row.
Result<std::optional<std::string>> get_setting(Db& db, std::string_view key);
// Inserts or replaces; `value_json` is already JSON text.
Status put_setting(Db& db, std::string_view key, std::string_view value_json);
Result<SettingsMap> list_settings(Db& db);

}  // namespace quip
