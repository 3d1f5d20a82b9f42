// The template stealer's warm-up and detection commands. Both are task commands whose model
// work runs on the blocking pool under the stealer's one lock.
#include "commands/steal/register.h"
#include "commands/steal/region_json.h"
#include "dispatch/dispatcher.h"
#include "dispatch/model_files.h"
#include "steal/steal_blocking.h"
#include "steal/steal_state.h"

namespace quip::app {
namespace {

CommandResult steal_warm_cmd(CommandContext& ctx) {
  QUIP_TRY(auto dir, models_dir(ctx.app()));
  QUIP_TRY(auto state, ctx.state<steal::Steal>());
  return from_status(ctx.blocking([state, dir] { return steal::warm_stealer_blocking(*state, dir); }));
}

CommandResult steal_detect_cmd(CommandContext& ctx) {
  QUIP_TRY(RawFrame frame, ctx.frame());  // a plane after the pixels is ignored
  QUIP_TRY(auto dir, models_dir(ctx.app()));
  QUIP_TRY(auto state, ctx.state<steal::Steal>());
  // The frame's views point into the call's body, which outlives this blocking wait.
  auto regions = ctx.blocking([state, dir, frame] {
    return steal::detect_text_blocking(*state, frame.rgba, frame.width, frame.height, dir);
  });
  if (!regions.ok()) return quip::error(regions.error());
  return CommandResult::json_text(regions_json(*regions));
}

}  // namespace

void register_steal_commands(Dispatcher& dispatcher) {
  dispatcher.bind("steal_warm", steal_warm_cmd);
  dispatcher.bind("steal_detect", steal_detect_cmd);
  register_steal_clean_command(dispatcher);
}

}  // namespace quip::app
