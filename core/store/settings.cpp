// The settings table: key to JSON text.
#include "store/settings.h"

#include "util/text.h"

namespace quip {

// Reads, upserts and lists the settings rows: a single read hands back the stored text unparsed
// and treats a missing key as success with an empty optional, while the listing parses each value.
Result<std::optional<std::string>> get_setting(Db& db, std::string_view key) {
  QUIP_TRY(Stmt st, db.prepare("SELECT value FROM settings WHERE key = ?1"));
  st.bind(1, key);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<std::string>();
  QUIP_TRY(std::string value, st.text(0));
  return std::optional<std::string>(std::move(value));
}

Status put_setting(Db& db, std::string_view key, std::string_view value_json) {
  QUIP_TRY(Stmt st, db.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  st.bind(1, key).bind(2, value_json);
  QUIP_CHECK(st.run());
  return ok_status();
}

Result<SettingsMap> list_settings(Db& db) {
  QUIP_TRY(Stmt st, db.prepare("SELECT key, value FROM settings"));
  SettingsMap out;
  while (true) {
    QUIP_TRY(bool row, st.step());
    if (!row) break;
    QUIP_TRY(std::string key, st.text(0));
    QUIP_TRY(std::string text, st.text(1));
    Json value = Json::parse(text, nullptr, false);
    // Parsing without exceptions marks bad text as discarded; a bare abc becomes the string "abc".
    // Bytes are made valid UTF-8 first, since the JSON library throws when dumping invalid ones.
    if (value.is_discarded()) value = Json(to_valid_utf8(text));
    out[std::move(key)] = std::move(value);
  }
  return out;
}

}  // namespace quip
