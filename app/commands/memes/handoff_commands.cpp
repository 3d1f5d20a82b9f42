// Hand-off commands: a meme or a render put on the clipboard, pasted into the program the
// picker opened over, text on the clipboard, the typed-trigger permission query and the
// picker's dismissal. The clipboard is written on the main thread and never while the database
// lock is held; the lock is taken only around the meme lookup and the use count.
#include <optional>
#include <string>

#include "commands/memes/command_support.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "handoff/clipboard_content.h"
#include "handoff/paste.h"
#include "media/sniff.h"
#include "media/work_files.h"
#include "platform/platform.h"
#include "store/meme_queries.h"
#include "util/files.h"

namespace quip::app {
namespace {

// The meme's named copy on the clipboard (with its picture for stills), then its use count.
quip::Status copy_meme_to_clipboard(CommandContext& ctx, const std::string& id) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(quip::Meme meme, find_meme_file(*state, id));
  QUIP_CHECK(ensure_work_folder(*state));
  QUIP_TRY(std::filesystem::path copy, quip::export_named_copy(state->work_dir, meme));
  std::optional<std::string> picture;
  if (meme.file.kind.still()) {
    auto bytes = quip::read_file(meme.path);
    if (bytes.ok()) picture = std::move(bytes).value();
  }
  std::optional<std::string_view> view;
  if (picture) view = *picture;
  QUIP_CHECK(write_clipboard_files(ctx.platform(), copy, view));
  // The clipboard already holds the meme: a failure to count the use is not the user's
  // problem, so it is ignored (as for a render's parent).
  auto lock = state->db->lock();
  (void)quip::mark_meme_used(*state->db, id);
  return quip::ok_status();
}

// Rendered bytes as a named file on the clipboard; the render's parent counts a use.
quip::Status copy_render_to_clipboard(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  std::string name = ctx.header("x-name").value_or("meme");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_CHECK(ensure_work_folder(*state));
  QUIP_TRY(std::filesystem::path file, quip::write_render_output(state->work_dir, body, name));
  auto info = quip::sniff_media(body);
  std::optional<std::string_view> picture;
  if (info && info->kind == quip::MemeKind::Image) picture = body;
  QUIP_CHECK(write_clipboard_files(ctx.platform(), file, picture));
  if (auto parent = ctx.header_id("x-parent")) {
    auto lock = state->db->lock();
    (void)quip::mark_meme_used(*state->db, *parent);
  }
  return quip::ok_status();
}

// Answers later, from the paste thread: "pasted" or "copied".
CommandResult drop_after_copy(CommandContext& ctx) {
  Responder done = ctx.defer();
  drop_to_front_app(ctx.platform(), [done](std::string answer) { done(json(std::move(answer))); });
  return CommandResult::null();
}

CommandResult copy_meme(CommandContext& ctx) {
  QUIP_CHECK(copy_meme_to_clipboard(ctx, ctx.text("id")));
  return CommandResult::null();
}

CommandResult drop_meme(CommandContext& ctx) {
  QUIP_CHECK(copy_meme_to_clipboard(ctx, ctx.text("id")));
  return drop_after_copy(ctx);
}

CommandResult copy_render(CommandContext& ctx) {
  QUIP_CHECK(copy_render_to_clipboard(ctx));
  return CommandResult::null();
}

CommandResult drop_render(CommandContext& ctx) {
  QUIP_CHECK(copy_render_to_clipboard(ctx));
  return drop_after_copy(ctx);
}

CommandResult copy_text(CommandContext& ctx) {
  QUIP_CHECK(ctx.platform().set_clipboard(text_targets(ctx.text("text"))));
  return CommandResult::null();
}

CommandResult trigger_access(CommandContext& ctx) {
  (void)ctx.boolean("ask");  // nothing to ask for: X11 has no permission to grant
  InputAccess access = ctx.platform().input_access();
  json out = json::object();
  out["needed"] = false;
  out["listen"] = access.listen;
  out["post"] = access.post;
  return out;
}

CommandResult dismiss_picker(CommandContext& ctx) {
  ctx.platform().hide_picker();
  restore_foreground_window(ctx.platform());
  return CommandResult::null();
}

}  // namespace

void register_handoff_commands(Dispatcher& d) {
  d.bind("copy_meme", copy_meme);
  d.bind("drop_meme", drop_meme);
  d.bind("copy_render", copy_render);
  d.bind("drop_render", drop_render);
  d.bind("copy_text", copy_text);
  d.bind("trigger_access", trigger_access);
  d.bind("dismiss_picker", dismiss_picker);
}

}  // namespace quip::app
