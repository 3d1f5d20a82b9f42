// The command bodies: argument reading and answer shapes around core/zephora. The three that
// send requests run as tasks on the worker pool (the command table says so); adopt and forget
// run on the main thread and only take the session's lock.
#include "commands/zephora/register.h"

#include "zephora/fetch.h"
#include "zephora/session.h"
#include "zephora/sign_in.h"

namespace quip::app {
namespace {

using quip::zephora::ZephoraSession;

CommandResult request_code_cmd(CommandContext& ctx) {
  return from_status(quip::zephora::request_code(ctx.text("server"), ctx.text("email")));
}

CommandResult verify_cmd(CommandContext& ctx) {
  QUIP_TRY(auto session, ctx.state<ZephoraSession>());
  auto answer = quip::zephora::verify(*session, ctx.text("server"), ctx.text("email"), ctx.text("code"));
  if (!answer.ok()) return quip::error(answer.error());
  return CommandResult::json_text(std::move(*answer));
}

CommandResult adopt_cmd(CommandContext& ctx) {
  QUIP_TRY(auto session, ctx.state<ZephoraSession>());
  return from_status(quip::zephora::adopt(*session, ctx.text("server"), ctx.text("cookie")));
}

CommandResult forget_cmd(CommandContext& ctx) {
  QUIP_TRY(auto session, ctx.state<ZephoraSession>());
  quip::zephora::forget(*session);
  return CommandResult::null();
}

CommandResult get_cmd(CommandContext& ctx) {
  QUIP_TRY(auto session, ctx.state<ZephoraSession>());
  auto body = quip::zephora::fetch(*session, ctx.text("path"));
  if (!body.ok()) return quip::error(body.error());
  return CommandResult::bytes(std::move(*body));
}

}  // namespace

void register_zephora_commands(Dispatcher& dispatcher) {
  dispatcher.bind("zephora_request_code", request_code_cmd);
  dispatcher.bind("zephora_verify", verify_cmd);
  dispatcher.bind("zephora_adopt", adopt_cmd);
  dispatcher.bind("zephora_forget", forget_cmd);
  dispatcher.bind("zephora_get", get_cmd);
}

}  // namespace quip::app
