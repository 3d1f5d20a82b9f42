// `ingest_url` and `ingest_clipboard`: the stored memes as a JSON array, or the message.
#include "commands/collect/clipboard_ingest.h"
#include "commands/collect/collect_link.h"
#include "commands/collect/register.h"

namespace quip::app {
namespace {

// Both ingest commands answer through this, so they share one result shape and pass error messages
// on unchanged.
CommandResult memes_answer(const quip::Result<std::vector<quip::Meme>>& memes) {
  if (!memes.ok()) return quip::error(memes.error());
  return json(quip::memes_to_json(*memes));
}

// Blocks on the network inside collect_link, so it has to run as a task.
CommandResult ingest_url_cmd(CommandContext& ctx) {
  return memes_answer(collect_link(ctx.app(), ctx.text("url"), ctx.opt_text("binderId")));
}

CommandResult ingest_clipboard_cmd(CommandContext& ctx) {
  return memes_answer(ingest_from_clipboard(ctx.app(), ctx.opt_text("binderId")));
}

}  // namespace

// Binds the video commands as well, so calling register_video_commands separately would bind them
// twice.
void register_collect_commands(Dispatcher& dispatcher) {
  dispatcher.bind("ingest_url", ingest_url_cmd);
  dispatcher.bind("ingest_clipboard", ingest_clipboard_cmd);
  register_video_commands(dispatcher);
}

}  // namespace quip::app
