// upsert_binder and set_setting: the front end's writes of binder rows and settings values.
#include <optional>
#include <string>

#include "commands/memes/command_support.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "platform/platform.h"
#include "store/binder_queries.h"
#include "store/readers.h"
#include "store/settings.h"
#include "util/clock.h"

namespace quip::app {
namespace {

CommandResult upsert_binder(CommandContext& ctx) {
  QUIP_TRY(quip::BinderUpsert b, ctx.record<quip::BinderUpsert>("binder", quip::read_binder_upsert));
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  std::optional<std::string> members;
  // A missing or null list leaves members unset, which keeps it distinct from an empty list, which
  // is serialised like any other.
  if (b.members.has_value() && !b.members->is_null())
    members = compact_json(quip::without_duplicate_markers(*b.members));
  bool changed = false;
  {
    // The lock covers only the write and is released before the change is announced, so listeners
    // do not run while it is held.
    auto lock = state->db->lock();
    QUIP_TRY(changed, quip::upsert_binder(*state->db, b, members, quip::now_ms()));
  }
  // Announced only when the query reports a real change, so a write that alters nothing causes no
  // refresh.
  if (changed) ctx.library_changed();
  return CommandResult::null();
}

CommandResult set_setting(CommandContext& ctx) {
  std::string key = ctx.text("key");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  json given = quip::without_duplicate_markers(ctx.value("value"));
  // The sync credential is stored only sealed (see store/token_vault.h).
  if (key == quip::kIdentitySettingKey) {
    // Sealing comes before serialising, and a failure returns here, so nothing is written for this
    // key.
    QUIP_TRY(given, quip::seal_identity(*state->tokens, std::move(given)));
  }
  std::string value = compact_json(given);
  {
    auto lock = state->db->lock();
    QUIP_CHECK(quip::put_setting(*state->db, key, value));
  }
  // Runs after the value is stored and the lock released. If applying the shortcuts fails, the
  // command reports the error but the new value stays in the settings.
  if (key == "shortcutPicker" || key == "shortcutSave") QUIP_CHECK(ctx.platform().apply_shortcuts());
  if (key == "triggerEnabled" || key == "triggerPrefix") ctx.platform().apply_trigger_settings();
  return CommandResult::null();
}

}  // namespace

void register_binder_setting_commands(Dispatcher& d) {
  d.bind("upsert_binder", upsert_binder);
  d.bind("set_setting", set_setting);
}

}  // namespace quip::app
