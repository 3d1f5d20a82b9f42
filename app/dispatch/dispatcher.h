// The dispatcher: routes a call by its exact name to the body bound to it, checks its arguments
// against the command table, and runs it on the main thread or as a task. It knows no
// transport: the loopback bridge, the shell and the tests all call dispatch().
//
// Binding: each area registers its bodies once at start-up, before serving:
//   dispatcher.bind("sync_outbox", [](CommandContext& ctx) -> CommandResult { ... });
// A name must be in the command table; a table name with no body is answered as unknown.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dispatch/app_handle.h"
#include "dispatch/call.h"
#include "dispatch/command_result.h"
#include "dispatch/command_table.h"
#include "dispatch/context.h"

namespace quip::app {

class Dispatcher {
 public:
  explicit Dispatcher(AppHandle& app) : app_(app) {}

  // Binds `body` to a command of the table. False for a name that is not in the table or that
  // already has a body (a programming error; asserted).
  bool bind(std::string_view name, CommandBody body);
  bool is_bound(std::string_view name) const;
  // The names whose bind was refused, in order, so that a test of the whole registration can
  // show every table name bound exactly once and nothing bound outside the table.
  std::vector<std::string> refused_binds() const;

  // Handles the call when its name has a body and returns true; `done` then receives the
  // answer exactly once, on whichever thread the command finished. Returns false, without
  // calling `done`, for any other name (the transport answers not_found_text()).
  bool dispatch(CommandCall call, Responder done);

  // Dispatches and waits for the answer, with the unknown-command text for an unhandled name.
  // Never call it on the main thread (main-thread commands would wait for themselves).
  CommandResult call(CommandCall call);

  static std::string not_found_text(std::string_view name);

  AppHandle& app() { return app_; }

 private:
  void run(const CommandInfo& info, const CommandBody& body, const CommandCall& call,
           const Responder& done);

  AppHandle& app_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string_view, CommandBody> bodies_;  // keys point into the table
  std::vector<std::string> refused_;
};

}  // namespace quip::app
