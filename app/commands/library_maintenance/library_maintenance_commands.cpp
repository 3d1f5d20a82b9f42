// The library-maintenance commands: library_info, library_reset, library_inspect,
// library_backup, library_restore, library_move, jestfolio_library and import_jestfolio. Backup,
// restore and move are task commands whose work runs on the blocking pool, each reporting
// `library-progress` through its own throttle.
#include "commands/library_maintenance/register.h"
#include "dispatch/dispatcher.h"
#include "platform/platform.h"

#include "library/backup.h"
#include "library/folder_files.h"
#include "library/inspect.h"
#include "library/jestfolio_import.h"
#include "library/move.h"
#include "library/path_rules.h"
#include "library/pointer_file.h"
#include "util/progress_throttle.h"
#include "library/restore.h"
#include "store/app_state.h"
#include "util/clock.h"
#include "util/text.h"

namespace quip::app {
namespace {

namespace fs = std::filesystem;
using quip::ProgressThrottle;

inline constexpr const char* kLibraryProgress = "library-progress";

// Each call builds a separate throttle, so one command's progress does not hold back another's.
// The callback keeps a pointer to the event bus instead of ctx, and the bus must outlive the
// throttle. A failed emit is ignored, so progress reporting cannot fail the work.
ProgressThrottle progress_for(CommandContext& ctx) {
  EventBus* events = &ctx.app().events();
  return ProgressThrottle([events](uint64_t done, uint64_t total) {
    json payload = json::object();
    payload["done"] = done;
    payload["total"] = total;
    (void)events->emit(kLibraryProgress, payload);
  });
}

CommandResult library_info(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  const std::string& path = state->library_dir.native();
  // A path on Linux can be any bytes, while a JSON string must be UTF-8, so the path is checked
  // before it goes into the answer.
  if (!quip::is_valid_utf8(path)) return CommandResult::fail(quip::library::kInvalidUtf8Path);
  json out = json::object();
  // Compared with paths_equal rather than as text, which leaves the rules for equal paths to the
  // library code.
  out["isDefault"] = quip::library::paths_equal(state->library_dir, state->default_library_dir);
  out["path"] = path;
  return out;
}

// Passes the default folder both as the library to point to and as the default. Only the pointer
// is written here: the handler does not reopen the library or change library_dir in the running
// state.
CommandResult library_reset(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  return from_status(
      quip::library::write_library_pointer(state->default_library_dir, state->default_library_dir));
}

// Works from the given path alone, without the library state, and runs in the handler rather than
// on the blocking pool. The summary is already JSON text, so it is passed on without being parsed
// again.
CommandResult library_inspect(CommandContext& ctx) {
  const fs::path path = ctx.text("path");
  QUIP_TRY(auto summary, quip::library::inspect_backup(path));
  return CommandResult::json_text(quip::library::summary_json(summary));
}

CommandResult library_backup(CommandContext& ctx) {
  const fs::path dest = ctx.text("dest");
  // The archive goes only where the user chose in the save dialog.
  if (!ctx.platform().save_destination_allowed(dest))
    return CommandResult::fail("Choose where to save it in the save dialog first.");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  ProgressThrottle progress = progress_for(ctx);
  // The job can capture locals by reference because ctx.blocking hands back the job's own result,
  // so the handler's frame is still there while the job runs.
  quip::Status done = ctx.blocking([&] {
    return quip::library::write_backup(*state->db, state->library_dir, dest,
                                       progress);
  });
  return from_status(done);
}

// Answers with the folder that restore_library reports. The handler itself neither switches the
// open database to that folder nor announces a library change.
CommandResult library_restore(CommandContext& ctx) {
  const fs::path path = ctx.text("path");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  ProgressThrottle progress = progress_for(ctx);
  // The current time is read inside the job, when the restore starts, not when the command
  // arrives.
  quip::Result<fs::path> folder = ctx.blocking([&] {
    return quip::library::restore_library(path, state->library_dir, state->default_library_dir,
                                          progress, quip::now_ms());
  });
  // The error must be returned before the folder is read, since a failed result holds no path.
  if (!folder.ok()) return CommandResult::fail(folder.error());
  return json(quip::library::path_to_text(*folder));
}

// The folder check comes before the state lookup and the move, so a refused folder leaves the
// library untouched.
CommandResult library_move(CommandContext& ctx) {
  const fs::path to = ctx.text("to");
  // The library moves only into a folder the user picked in the folder dialog.
  if (!ctx.platform().folder_choice_allowed(to))
    return CommandResult::fail("Choose the folder in the folder dialog first.");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  ProgressThrottle progress = progress_for(ctx);
  // The open database goes along with both folders, because the library being moved is the one in
  // use.
  quip::Result<bool> switched = ctx.blocking([&] {
    return quip::library::move_library(to, state->library_dir, state->default_library_dir,
                                       *state->db, progress);
  });
  if (!switched.ok()) return CommandResult::fail(switched.error());
  // The flag from move_library is passed on as a JSON boolean, so false is still a successful
  // answer and not an error.
  return json(*switched);
}

// Only reports the status and announces no change. It uses the same data folder and state as
// import_jestfolio, so both commands look at the same places.
CommandResult jestfolio_library(CommandContext& ctx) {
  QUIP_TRY(fs::path data_dir, ctx.platform().app_data_dir());
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(std::string status, quip::library::jestfolio_status_json(*state, data_dir));
  return CommandResult::json_text(std::move(status));
}

CommandResult import_jestfolio(CommandContext& ctx) {
  QUIP_TRY(fs::path data_dir, ctx.platform().app_data_dir());
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(auto counts, quip::library::import_jestfolio(*state, data_dir));
  // Reached only when the import succeeded, because QUIP_TRY returns on an error; the announcement
  // goes out before the counts are answered.
  ctx.library_changed();
  return CommandResult::json_text(quip::library::import_counts_json(counts));
}

}  // namespace

// These names are what callers use to reach the handlers, so renaming one means changing its
// callers too.
void register_library_maintenance_commands(Dispatcher& dispatcher) {
  dispatcher.bind("library_info", library_info);
  dispatcher.bind("library_reset", library_reset);
  dispatcher.bind("library_inspect", library_inspect);
  dispatcher.bind("library_backup", library_backup);
  dispatcher.bind("library_restore", library_restore);
  dispatcher.bind("library_move", library_move);
  dispatcher.bind("jestfolio_library", jestfolio_library);
  dispatcher.bind("import_jestfolio", import_jestfolio);
}

}  // namespace quip::app
