// Studio projects: the working copy (`doc`) saved while the user edits, the copy saved into
// the library (`saved_doc`), and the link to a meme; the rows are store/project_queries.h.
#include <optional>
#include <string>

#include "commands/memes/command_support.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "store/meme_queries.h"
#include "store/project_queries.h"
#include "util/clock.h"

namespace quip::app {
namespace {

using DocLoader = quip::Result<std::optional<std::string>> (*)(quip::Db&, std::string_view);

// One document of the project with that id, as a JSON string or null.
CommandResult project_text(CommandContext& ctx, DocLoader load) {
  std::string id = ctx.text("id");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  // The caller's loader picks which document is read. The lock is held until the return, so no
  // other command that takes it can change the row in the middle.
  QUIP_TRY(std::optional<std::string> text, load(*state->db, id));
  if (!text) return CommandResult::null();
  // Wrapped as a JSON string, so the stored text is quoted and escaped: {"a":1} goes out as
  // "{\"a\":1}". json_text, used for the list, takes text that is JSON already.
  return json(std::move(*text));
}

CommandResult list_projects(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  QUIP_TRY(auto projects, quip::load_project_summaries(*state->db));
  return CommandResult::json_text(quip::write_project_summaries_json(projects));
}

CommandResult get_project(CommandContext& ctx) { return project_text(ctx, quip::load_project_doc); }

CommandResult project_saved_doc(CommandContext& ctx) { return project_text(ctx, quip::load_project_saved_doc); }

CommandResult save_project(CommandContext& ctx) {
  // Filled by position, so the order must follow the fields of ProjectSave: two swapped strings
  // would still compile. All arguments are read before the lock is taken.
  quip::ProjectSave project{ctx.text("id"), ctx.text("name"), ctx.text("doc"), ctx.opt_text("thumb"),
                            ctx.opt_text("memeId"), ctx.boolean("unsaved")};
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  // The clock is read with the lock held, so saves that wait for each other are stamped in the
  // order they are written, unless the clock is set back.
  QUIP_CHECK(quip::save_project(*state->db, project, quip::now_ms()));
  return CommandResult::null();
}

CommandResult project_for_meme(CommandContext& ctx) {
  std::string meme_id = ctx.text("memeId");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  QUIP_TRY(std::optional<quip::ProjectLink> link, quip::load_project_for_meme(*state->db, meme_id));
  if (!link) return CommandResult::null();
  // Position carries the meaning: id, doc, unsaved, then saved_doc. Without a saved copy the last
  // entry is null, as in ["p1", "...", true, null], so the array has four entries either way.
  json out = json::array({link->id, link->doc, link->unsaved});
  out.push_back(link->saved_doc ? json(*link->saved_doc) : json(nullptr));
  return out;
}

CommandResult delete_project(CommandContext& ctx) {
  std::string id = ctx.text("id");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  QUIP_CHECK(quip::delete_project(*state->db, id));
  return CommandResult::null();
}

}  // namespace

// The bodies are local to this file, so these bindings are the way to reach them.
void register_project_commands(Dispatcher& d) {
  d.bind("list_projects", list_projects);
  d.bind("get_project", get_project);
  d.bind("save_project", save_project);
  d.bind("project_for_meme", project_for_meme);
  d.bind("project_saved_doc", project_saved_doc);
  d.bind("delete_project", delete_project);
}

}  // namespace quip::app
