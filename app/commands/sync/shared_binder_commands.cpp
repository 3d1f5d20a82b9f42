// sync_outbox, sync_mark, missing_shas, store_blob and sync_apply.
#include "commands/sync/register.h"

#include "store/app_state.h"
#include "sync/blobs.h"
#include "sync/records.h"
#include "sync/shared_apply.h"
#include "sync/shared_outbox.h"

namespace quip::app {
namespace {

CommandResult sync_outbox(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(auto outbox, sync::read_sync_outbox(*state));
  return sync::sync_outbox_to_json(outbox);
}

// The command table lists only the three texts for this command, so check_args passes over
// `updatedAt` and the body has to check its type itself.
CommandResult sync_mark(CommandContext& ctx) {
  const std::string binder_id = ctx.text("binderId");
  const std::string meme_id = ctx.text("memeId");
  const std::string op = ctx.text("op");
  // Optional guard of "clean": the meme's `updatedAt` as the client read it.
  std::optional<int64_t> updated_at;
  const json& guard = ctx.value("updatedAt");
  // A whole number such as 1700 sets the guard and null leaves it empty, while 1700.5 or the text
  // "1700" is refused before the state is touched.
  if (guard.is_number_integer()) updated_at = guard.get<int64_t>();
  else if (!guard.is_null()) return quip::error("updatedAt must be a whole number");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  return from_status(sync::mark_shared_item(*state, binder_id, meme_id, op, updated_at));
}

// The two texts of each pair keep their order, and sync::missing_shas compares them against the
// media folder held by AppState.
CommandResult missing_shas(CommandContext& ctx) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const json& pair : ctx.value("shas")) {
    // The dispatcher has checked the shape: two texts each.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      continue;
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  // Starts as an explicit array so that an empty outcome is answered as [] and not as null.
  json out = json::array();
  for (auto& sha : sync::missing_shas(state->media_dir, pairs)) out.push_back(std::move(sha));
  return out;
}

// The request body is the blob itself, which leaves no room for JSON arguments, so the sha and
// extension travel as headers. They are handed to sync::store_blob as received, and its status
// becomes the answer. `body` is a view, used only during this call.
CommandResult store_blob(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  auto sha = ctx.header("x-sha");
  auto ext = ctx.header("x-ext");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  return from_status(sync::store_blob(state->media_dir, body, sha, ext));
}

CommandResult sync_apply(CommandContext& ctx) {
  const std::string binder_id = ctx.text("binderId");
  const std::string me = ctx.text("me");
  QUIP_TRY(auto memes, ctx.record<std::vector<quip::RemoteMeme>>("memes", quip::read_remote_memes));
  const int64_t cursor = ctx.integer("cursor");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(uint64_t count, sync::apply_shared_binder_changes(*state, binder_id, me, memes, cursor));
  // Listeners are told only when the apply succeeded and counted at least one change; an error has
  // returned on the line before.
  if (count > 0) ctx.library_changed();
  return json(count);
}

}  // namespace

void register_shared_binder_commands(Dispatcher& dispatcher) {
  dispatcher.bind("sync_outbox", sync_outbox);
  dispatcher.bind("sync_mark", sync_mark);
  dispatcher.bind("missing_shas", missing_shas);
  dispatcher.bind("store_blob", store_blob);
  dispatcher.bind("sync_apply", sync_apply);
}

}  // namespace quip::app
