// `search_visual` (query): the memes whose pictures look like the words, best first, as a
// JSON array of {id, score}. The search runs on the blocking pool; the task only waits.
#include <filesystem>

#include "commands/seeing/register.h"
#include "dispatch/model_files.h"
#include "seeing/seeing_state.h"
#include "seeing/visual_search.h"
#include "store/app_state.h"

namespace quip::app {
namespace {

CommandResult search_visual(CommandContext& ctx) {
  const std::string query = ctx.text("query");
  QUIP_TRY(std::filesystem::path models, models_dir(ctx.app()));
  quip::Result<std::vector<quip::seeing::VisualHit>> hits =
      ctx.blocking([&]() -> quip::Result<std::vector<quip::seeing::VisualHit>> {
        QUIP_TRY(auto state, ctx.state<quip::AppState>());
        QUIP_TRY(auto seeing, ctx.state<quip::seeing::Seeing>());
        return quip::seeing::search_by_text(*state->db, models, *seeing, query);
      });
  if (!hits.ok()) return CommandResult::fail(hits.error());
  return CommandResult::json_text(quip::seeing::visual_hits_json(*hits));
}

}  // namespace

void register_seeing_commands(Dispatcher& dispatcher) { dispatcher.bind("search_visual", search_visual); }

}  // namespace quip::app
