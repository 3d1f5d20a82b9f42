// steal_clean: the template stealer's word removal as a task command. The request (frame,
// regions, sequence number) is read on the task worker; the cleaning runs on the blocking pool
// under the stealer's lock and answers the cleaned RGBA bytes.
#include "commands/steal/register.h"

#include <memory>
#include <vector>

#include "dispatch/model_files.h"
#include "steal/clean_template.h"
#include "steal/region_list.h"
#include "steal/steal_state.h"

namespace quip::app {
namespace {

CommandResult steal_clean_cmd(CommandContext& ctx) {
  QUIP_TRY(RawFrame frame, ctx.frame());
  std::vector<Region> regions;
  if (auto text = ctx.header("x-regions")) {
    QUIP_TRY(regions, steal::read_region_list(*text));
  }
  std::optional<uint64_t> sequence;
  if (auto text = ctx.header("x-sequence")) sequence = steal::parse_sequence_number(*text);
  QUIP_TRY(auto dir, models_dir(ctx.app()));
  QUIP_TRY(auto state, ctx.state<steal::Steal>());
  // The frame's views point into the call's body, which outlives this blocking wait.
  const steal::CleanFrame clean{frame.rgba, frame.width, frame.height, frame.plane};
  auto pixels = ctx.blocking([state, clean, regions = std::move(regions), sequence, dir] {
    return steal::clean_template_blocking(*state, clean, regions, sequence, dir);
  });
  if (!pixels.ok()) return quip::error(pixels.error());
  return CommandResult::bytes(std::move(*pixels));
}

}  // namespace

void register_steal_clean_command(Dispatcher& dispatcher) {
  if (!dispatcher.app().find_state<steal::Steal>())
    dispatcher.app().manage(std::make_shared<steal::Steal>());
  dispatcher.bind("steal_clean", steal_clean_cmd);
}

}  // namespace quip::app
