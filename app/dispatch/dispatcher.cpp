// Routing by exact name, argument checks, and the main-thread / task split.
#include "dispatch/dispatcher.h"

#include <cassert>
#include <exception>
#include <future>
#include <mutex>

#include "dispatch/library_changed.h"

namespace quip::app {

// Binds bodies to table names and carries each call from lookup to answer. dispatch() copies the
// body out under a shared lock and queues a job on the main thread or the workers; the job enters
// run(), which checks arguments, runs the body, emits the event and then answers. call() wraps
// this in a promise and blocks until the answer arrives.
std::string Dispatcher::not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Dispatcher::bind(std::string_view name, CommandBody body) {
  const CommandInfo* info = find_command(name);
  assert(info && "binding a name that is not in the command table");
  std::unique_lock lock(mu_);
  if (!info || !body) {
    refused_.emplace_back(name);
    return false;
  }
  // Keyed by the table's own name, since the map stores views and the caller's string may not
  // last. emplace keeps the first body when a name comes twice.
  bool inserted = bodies_.emplace(info->name, std::move(body)).second;
  assert(inserted && "command bound twice");
  if (!inserted) refused_.emplace_back(name);
  return inserted;
}

std::vector<std::string> Dispatcher::refused_binds() const {
  std::shared_lock lock(mu_);
  return refused_;
}

bool Dispatcher::is_bound(std::string_view name) const {
  std::shared_lock lock(mu_);
  return bodies_.count(name) != 0;
}

bool Dispatcher::dispatch(CommandCall call, Responder done) {
  const CommandInfo* info = find_command(call.name);
  if (!info) return false;
  CommandBody body;
  {
    std::shared_lock lock(mu_);
    auto it = bodies_.find(info->name);
    if (it == bodies_.end()) return false;
    // Copied so that the lock is not held while the body runs, however long that takes.
    body = it->second;
  }
  // The job owns the call, body and responder, as dispatch() returns before it runs; info points
  // into the fixed table.
  auto job = [this, info, body = std::move(body), call = std::move(call), done = std::move(done)] {
    run(*info, body, call, done);
  };
  if (info->runs == RunsOn::Main) {
    app_.runtime().main().post(std::move(job));
  } else {
    app_.runtime().spawn(std::move(job));
  }
  return true;
}

void Dispatcher::run(const CommandInfo& info, const CommandBody& body, const CommandCall& call,
                     const Responder& done) {
  // Arguments are taken before any work: the first that cannot be taken ends the call.
  if (info.form == BodyForm::JsonArgs) {
    // A command without arguments accepts a raw call, as there is nothing to read from it.
    if (call.raw && !info.args.empty()) {
      done(CommandResult::fail(bytes_payload_text(info.name, info.args.front().key)));
      return;
    }
    if (!call.raw) {
      if (auto why = check_args(info.name, info.args, call.args)) {
        done(CommandResult::fail(*why));
        return;
      }
    }
  }
  CommandContext ctx(app_, info, call);
  ctx.set_responder(done);
  CommandResult result;
  // An exception leaving a job on a pool thread would end the process, so it becomes a failed
  // result.
  try {
    result = body(ctx);
  } catch (const std::exception& e) {
    result = CommandResult::fail(std::string("The command failed unexpectedly: ") + e.what());
  } catch (...) {
    result = CommandResult::fail("The command failed unexpectedly.");
  }
  // Every lock the body took is released by now: the event goes out before the answer.
  if (ctx.library_changed_requested()) announce_library_changed(app_);
  // A deferred body answers through its responder, so its return value is dropped.
  if (!ctx.deferred()) done(std::move(result));
}

CommandResult Dispatcher::call(CommandCall c) {
  std::string name = c.name;
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  if (!dispatch(std::move(c), [promise](CommandResult r) { promise->set_value(std::move(r)); })) {
    return CommandResult::fail(not_found_text(name));
  }
  return future.get();
}

}  // namespace quip::app
