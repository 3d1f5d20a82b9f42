// Studio projects: the working copy (`doc`) saved while the user edits, the copy saved into
// the library (`saved_doc`), and the link to a meme. Documents are stored as the text the front
// end sends; the core never reads them.
#include <optional>
#include <string>

#include "commands/command_support.h"
#include "dispatch/dispatcher.h"
#include "store/meme_queries.h"
#include "util/clock.h"

namespace quip::app {
namespace {

// One text column of the project with that id, as a JSON string or null.
CommandResult project_text(CommandContext& ctx, const char* sql) {
  std::string id = ctx.text("id");
  QUIP_TRY(auto state, app_state_of(ctx));
  // Taken before the statement is prepared: locals are destroyed in reverse order, so the
  // statement is gone before the lock is released, on the early returns too.
  auto lock = state->db->lock();
  // The SQL must take the id as ?1 and select its text as column 0. Callers pass fixed literals,
  // and the id is bound, never pasted into the statement.
  QUIP_TRY(auto st, state->db->prepare(sql));
  st.bind(1, id);
  QUIP_TRY(bool row, st.step());
  if (!row) return CommandResult::null();
  QUIP_TRY(std::optional<std::string> text, st.opt_text(0));
  // A NULL column answers the same as a missing project, so the caller cannot tell the two apart.
  if (!text) return CommandResult::null();
  return json(std::move(*text));
}

CommandResult list_projects(CommandContext& ctx) {
  QUIP_TRY(auto state, app_state_of(ctx));
  auto lock = state->db->lock();
  QUIP_TRY(auto projects, quip::load_project_summaries(*state->db));
  return CommandResult::json_text(quip::write_project_summaries_json(projects));
}

CommandResult get_project(CommandContext& ctx) {
  return project_text(ctx, "SELECT doc FROM projects WHERE id = ?1");
}

CommandResult project_saved_doc(CommandContext& ctx) {
  return project_text(ctx, "SELECT saved_doc FROM projects WHERE id = ?1");
}

// Inserts the project or updates the row with the same id. Traced: doc A with unsaved true leaves
// saved_doc NULL; doc B with unsaved false sets both copies to B; doc C with unsaved true moves
// doc to C and keeps saved_doc at B.
CommandResult save_project(CommandContext& ctx) {
  std::string id = ctx.text("id"), name = ctx.text("name"), doc = ctx.text("doc");
  std::optional<std::string> thumb = ctx.opt_text("thumb"), meme_id = ctx.opt_text("memeId");
  bool unsaved = ctx.boolean("unsaved");
  QUIP_TRY(auto state, app_state_of(ctx));
  auto lock = state->db->lock();
  // One statement: the database picks saved_doc from ?7 in both branches.
  QUIP_TRY(auto st, state->db->prepare(
                        "INSERT INTO projects (id, name, doc, thumb, created_at, updated_at, meme_id, unsaved, saved_doc) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, CASE WHEN ?7 THEN NULL ELSE ?3 END) "
                        "ON CONFLICT(id) DO UPDATE SET name = ?2, doc = ?3, thumb = COALESCE(?4, thumb), "
                        "updated_at = ?5, meme_id = ?6, unsaved = ?7, "
                        "saved_doc = CASE WHEN ?7 THEN saved_doc ELSE ?3 END"));
  // On an update, a missing thumb keeps the stored one through COALESCE, but a missing memeId
  // clears the link. The time fills both stamps of a new row; later saves change only updated_at.
  st.bind(1, id).bind(2, name).bind(3, doc).bind(4, thumb).bind(5, quip::now_ms()).bind(6, meme_id);
  st.bind(7, unsaved);
  QUIP_CHECK(st.run());
  return CommandResult::null();
}

CommandResult project_for_meme(CommandContext& ctx) {
  std::string meme_id = ctx.text("memeId");
  QUIP_TRY(auto state, app_state_of(ctx));
  auto lock = state->db->lock();
  QUIP_TRY(auto st, state->db->prepare(
                        "SELECT id, doc, unsaved, saved_doc FROM projects WHERE meme_id = ?1 "
                        "ORDER BY updated_at DESC LIMIT 1"));
  st.bind(1, meme_id);
  // Several projects may link to one meme; the one saved last wins. With updated_at 100 and 250,
  // the row at 250 is read.
  QUIP_TRY(bool row, st.step());
  if (!row) return CommandResult::null();
  QUIP_TRY(std::string id, st.text(0));
  QUIP_TRY(std::string doc, st.text(1));
  QUIP_TRY(bool unsaved, st.flag(2));
  // Read as optional because saved_doc stays NULL until a save with unsaved false.
  QUIP_TRY(std::optional<std::string> saved, st.opt_text(3));
  json out = json::array({id, doc, unsaved});
  out.push_back(saved ? json(*saved) : json(nullptr));
  return out;
}

CommandResult delete_project(CommandContext& ctx) {
  std::string id = ctx.text("id");
  QUIP_TRY(auto state, app_state_of(ctx));
  auto lock = state->db->lock();
  QUIP_TRY(auto st, state->db->prepare("DELETE FROM projects WHERE id = ?1"));
  st.bind(1, id);
  // An id that matches no row deletes nothing and still succeeds, so deleting twice is harmless.
  QUIP_CHECK(st.run());
  return CommandResult::null();
}

}  // namespace

// Each name is tied to its body here; the bodies have no linkage outside this file.
void bind_project_commands(Dispatcher& d) {
  d.bind("list_projects", list_projects);
  d.bind("get_project", get_project);
  d.bind("save_project", save_project);
  d.bind("project_for_meme", project_for_meme);
  d.bind("project_saved_doc", project_saved_doc);
  d.bind("delete_project", delete_project);
}

}  // namespace quip::app
