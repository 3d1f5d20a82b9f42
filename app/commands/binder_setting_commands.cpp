// upsert_binder and set_setting: the front end's writes of binder rows and settings values.
#include <optional>
#include <string>

#include "commands/command_support.h"
#include "dispatch/dispatcher.h"
#include "platform/platform.h"
#include "store/readers.h"
#include "store/settings.h"
#include "util/clock.h"
#include "util/text.h"

namespace quip::app {
namespace {

// The six compared columns of a binder row; nullopt for no row.
struct BinderRow {
  int64_t shared;
  std::string name, emoji;
  std::optional<std::string> owner, invite;
  std::string members;
  bool operator==(const BinderRow&) const = default;
};

// A missing row is a success holding nullopt, so callers can tell a new binder from a failed
// query.
quip::Result<std::optional<BinderRow>> read_binder_row(quip::Db& db, const std::string& id) {
  QUIP_TRY(auto st, db.prepare("SELECT shared, name, emoji, owner_id, invite_code, members FROM binders WHERE id = ?1"));
  st.bind(1, id);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<BinderRow>();
  BinderRow r;
  QUIP_TRY(r.shared, st.integer(0));
  QUIP_TRY(r.name, st.text(1));
  QUIP_TRY(r.emoji, st.text(2));
  QUIP_TRY(r.owner, st.opt_text(3));
  QUIP_TRY(r.invite, st.opt_text(4));
  QUIP_TRY(r.members, st.text(5));
  return std::optional<BinderRow>(std::move(r));
}

// Inserts or updates one binder, reading its row before and after the write inside the same lock
// and transaction, so the comparison sees this command's change and no other command's that takes
// the lock.
CommandResult upsert_binder(CommandContext& ctx) {
  QUIP_TRY(quip::BinderUpsert b, ctx.record<quip::BinderUpsert>("binder", quip::read_binder_upsert));
  QUIP_TRY(auto state, app_state_of(ctx));
  bool changed = false;
  {
    auto lock = state->db->lock();
    quip::Db& db = *state->db;
    QUIP_TRY(auto tx, quip::Transaction::begin(db));
    QUIP_TRY(std::optional<BinderRow> before, read_binder_row(db, b.id));
    // Used only when the row is inserted: positions 1, 2 and 5 give 6, an empty table gives 1. An
    // update leaves position and created_at as they were.
    int64_t position = 1;
    {
      QUIP_TRY(auto st, db.prepare("SELECT COALESCE(MAX(position), 0) + 1 FROM binders"));
      QUIP_TRY(position, st.single_integer());
    }
    // Absent and null members mean the same: an existing binder keeps its list, a new one starts
    // with "[]". An explicit empty array does replace the list.
    bool members_given = b.members.has_value() && !b.members->is_null();
    std::string members = members_given ? compact_json(quip::without_duplicate_markers(*b.members)) : "[]";
    {
      // COALESCE keeps the stored owner and invite code when the request brings none, so this
      // statement can set or replace them but not clear them to NULL.
      QUIP_TRY(auto st, db.prepare(
                            "INSERT INTO binders (id, name, emoji, shared, owner_id, invite_code, members, position, created_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                            "ON CONFLICT(id) DO UPDATE SET name = ?2, emoji = ?3, shared = ?4, "
                            "owner_id = COALESCE(?5, owner_id), invite_code = COALESCE(?6, invite_code), "
                            "members = CASE WHEN ?10 THEN ?7 ELSE members END"));
      st.bind(1, b.id).bind(2, quip::trim(b.name)).bind(3, b.emoji).bind(4, int64_t(b.shared ? 1 : 0));
      st.bind(5, b.owner_id).bind(6, b.invite_code).bind(7, members).bind(8, position);
      st.bind(9, quip::now_ms()).bind(10, members_given);
      QUIP_CHECK(st.run());
    }
    // Only an existing binder going from 0 to shared has its meme links marked unsynced. A new
    // binder has no earlier row, and one already shared keeps its marks.
    if (before && before->shared == 0 && b.shared) {
      QUIP_TRY(auto st, db.prepare("UPDATE binder_memes SET synced = 0 WHERE binder_id = ?1"));
      st.bind(1, b.id);
      QUIP_CHECK(st.run());
    }
    QUIP_TRY(std::optional<BinderRow> after, read_binder_row(db, b.id));
    QUIP_CHECK(tx.commit());
    // Reached only after a successful commit, so a failed write announces nothing. Saving
    // identical values leaves it false.
    changed = before != after;
  }
  if (changed) ctx.library_changed();
  return CommandResult::null();
}

CommandResult set_setting(CommandContext& ctx) {
  std::string key = ctx.text("key");
  QUIP_TRY(auto state, app_state_of(ctx));
  json given = quip::without_duplicate_markers(ctx.value("value"));
  // The sync credential is stored only sealed (see store/token_vault.h).
  if (key == quip::kIdentitySettingKey) {
    // Sealing comes before serialization, so the text written below holds the sealed form.
    QUIP_TRY(given, quip::seal_identity(*state->tokens, std::move(given)));
  }
  std::string value = compact_json(given);
  {
    // The lock covers just the write and is released before the platform calls below.
    auto lock = state->db->lock();
    QUIP_CHECK(quip::put_setting(*state->db, key, value));
  }
  // The value is already stored here, so an error from applying the shortcuts reaches the caller
  // while the new setting stays in place.
  if (key == "shortcutPicker" || key == "shortcutSave") QUIP_CHECK(ctx.platform().apply_shortcuts());
  if (key == "triggerEnabled" || key == "triggerPrefix") ctx.platform().apply_trigger_settings();
  return CommandResult::null();
}

}  // namespace

void bind_binder_setting_commands(Dispatcher& d) {
  d.bind("upsert_binder", upsert_binder);
  d.bind("set_setting", set_setting);
}

}  // namespace quip::app
