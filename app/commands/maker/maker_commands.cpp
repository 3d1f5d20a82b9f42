// `describe_image` and `sticker_cut`: the picture of the raw body handed to the maker's naming
// or cut-out service. The answer is deferred and the exchange runs on the blocking pool, so a
// slow service (up to its 60 s limit) never holds one of the few task workers; the calls share
// nothing, so any number may run at once.
#include <memory>
#include <string>
#include <utility>

#include "commands/maker/register.h"
#include "dispatch/dispatcher.h"
#include "maker/service.h"

namespace quip::app {
namespace {

// Runs `exchange` on the blocking pool and answers from there.
template <class Exchange>
void answer_later(CommandContext& ctx, Exchange exchange) {
  Responder respond = ctx.defer();
  ctx.app().runtime().blocking().post([respond = std::move(respond), exchange = std::move(exchange)]() mutable {
    CommandResult result;
    try {
      result = exchange();
    } catch (const std::exception& e) {
      result = CommandResult::fail(std::string("The command failed unexpectedly: ") + e.what());
    }
    respond(std::move(result));
  });
}

CommandResult describe_image_cmd(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  std::string tags = ctx.header("x-tags").value_or(std::string());
  answer_later(ctx, [picture = std::string(body), tags = std::move(tags)]() mutable -> CommandResult {
    auto named = maker::describe_image(std::move(picture), tags);
    if (!named.ok()) return std::move(named).take_error();
    return CommandResult(std::move(*named));
  });
  return CommandResult::null();
}

CommandResult sticker_cut_cmd(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  answer_later(ctx, [png = std::string(body)]() mutable -> CommandResult {
    auto cut = maker::sticker_cut(std::move(png));
    if (!cut.ok()) return std::move(cut).take_error();
    return CommandResult::bytes(std::move(*cut));
  });
  return CommandResult::null();
}

}  // namespace

void register_maker_commands(Dispatcher& dispatcher) {
  dispatcher.bind("describe_image", describe_image_cmd);
  dispatcher.bind("sticker_cut", sticker_cut_cmd);
}

}  // namespace quip::app
