// The model-file commands: `steal_status` (at once on the main thread), `search_status` (a task
// whose count of the library's pictures runs on the blocking pool: at a large library that count
// takes long enough to hold the windows' frames) and `search_download` / `steal_download` (tasks
// whose download runs on the blocking pool, with progress events `search-download` /
// `steal-download`).
#include "commands/models/model_commands.h"
#include "commands/models/register.h"

#include "dispatch/model_files.h"
#include "models/model_download.h"
#include "models/model_status.h"
#include "models/seen_counts.h"
#include "store/app_state.h"

namespace quip::app {
namespace {

// The table's state: `ready`, the sizes, and `unavailable`, the missing files this build has no
// digest for (so a download would be refused) with their sizes, and the folder (`folder`) where
// files of those names and sizes are used when put there by hand. The page says so before the
// user asks for a download that cannot happen.
json status_json(const std::filesystem::path& dir, const models::ModelTable& table) {
  const models::ModelStatus s = models::model_files_status(dir, table);
  json out = json::object();
  out["ready"] = s.ready;
  out["missingBytes"] = s.missing_bytes;
  out["totalBytes"] = s.total_bytes;
  json unavailable = json::array();
  for (const models::ModelFile& f : table) {
    if (models::digest_known(f) || models::model_file_present(dir, f)) continue;
    json one = json::object();
    one["name"] = f.name;
    one["bytes"] = f.size;
    unavailable.push_back(std::move(one));
  }
  out["unavailable"] = std::move(unavailable);
  out["folder"] = dir.string();
  return out;
}

CommandResult search_status_cmd(CommandContext& ctx) {
  QUIP_TRY(auto dir, models_dir(ctx.app()));
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  json out = status_json(dir, models::search_model_files());
  const models::SeenCounts counts = ctx.blocking([&] { return models::count_seen(*state->db); });
  out["seen"] = counts.seen;
  out["total"] = counts.total;
  return out;
}

CommandResult steal_status_cmd(CommandContext& ctx) {
  QUIP_TRY(auto dir, models_dir(ctx.app()));
  return status_json(dir, models::steal_model_files());
}

CommandResult download_cmd(CommandContext& ctx, const models::ModelTable& table, const char* event) {
  QUIP_TRY(auto dir, models_dir(ctx.app()));
  AppHandle& app = ctx.app();
  std::string name = event;
  ProgressThrottle throttle([&app, name](uint64_t received, uint64_t total) {
    (void)app.events().emit(name, download_progress_json(received, total), EventTarget::All);
  });
  auto done = ctx.blocking([&] { return models::download_model_files(dir, table, throttle); });
  return from_status(done);
}

}  // namespace

json download_progress_json(uint64_t received, uint64_t total) {
  json out = json::object();
  out["received"] = received;
  out["total"] = total;
  return out;
}

void register_models_commands(Dispatcher& dispatcher) {
  dispatcher.bind("search_status", search_status_cmd);
  dispatcher.bind("steal_status", steal_status_cmd);
  dispatcher.bind("search_download",
                  [](CommandContext& ctx) { return download_cmd(ctx, models::search_model_files(), "search-download"); });
  dispatcher.bind("steal_download",
                  [](CommandContext& ctx) { return download_cmd(ctx, models::steal_model_files(), "steal-download"); });
}

}  // namespace quip::app
