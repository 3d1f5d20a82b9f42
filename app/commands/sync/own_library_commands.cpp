// library_outbox, library_mark, library_apply, library_state, library_restart and device_name.
#include "commands/sync/register.h"

#include "store/app_state.h"
#include "sync/device_name.h"
#include "sync/own_apply.h"
#include "sync/own_outbox.h"
#include "sync/own_state.h"
#include "sync/records.h"

namespace quip::app {
namespace {

// `limit` is read without a failure path because the command table declares it UInt, so a missing,
// negative or fractional value has been refused before this body runs.
CommandResult library_outbox(CommandContext& ctx) {
  const uint64_t limit = ctx.unsigned_integer("limit");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(auto outbox, sync::read_library_outbox(*state, limit));
  return sync::library_outbox_to_json(outbox);
}

CommandResult library_mark(CommandContext& ctx) {
  QUIP_TRY(auto sent, ctx.record<quip::Sent>("sent", quip::read_sent));
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  return from_status(sync::mark_library_sent(*state, sent));
}

// Both lists are read in full before the state is fetched, so a record that its reader refuses
// ends the command before any of the page is applied.
CommandResult library_apply(CommandContext& ctx) {
  QUIP_TRY(auto binders, ctx.record<std::vector<quip::InBinder>>("binders", quip::read_in_binders));
  QUIP_TRY(auto memes, ctx.record<std::vector<quip::InMeme>>("memes", quip::read_in_memes));
  const int64_t cursor = ctx.integer("cursor");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(uint64_t count, sync::apply_library_page(*state, binders, memes, cursor));
  // A failed apply has already returned through QUIP_TRY, so the change notice goes out only after
  // a successful apply that reports a count above zero. The count is answered either way, 0
  // included.
  if (count > 0) ctx.library_changed();
  return json(count);
}

CommandResult library_state(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(auto value, sync::read_library_state(*state));
  return sync::library_state_to_json(value);
}

CommandResult library_restart(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  return from_status(sync::restart_library_sync(*state));
}

// Needs no managed state, so it cannot be refused for a missing AppState as the others here can.
CommandResult device_name(CommandContext&) { return json(sync::device_name()); }

}  // namespace

// The names must match the rows of command_table.cpp, which give each command's argument specs and
// thread.
void register_own_library_commands(Dispatcher& dispatcher) {
  dispatcher.bind("library_outbox", library_outbox);
  dispatcher.bind("library_mark", library_mark);
  dispatcher.bind("library_apply", library_apply);
  dispatcher.bind("library_state", library_state);
  dispatcher.bind("library_restart", library_restart);
  dispatcher.bind("device_name", device_name);
}

}  // namespace quip::app
