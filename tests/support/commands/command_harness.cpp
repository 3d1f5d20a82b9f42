// The command harness.
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::app::test {

// The platform is built in the initializer list because the default one needs the library's
// folder, so lib_ has to be declared before platform_. The body then builds each part after those
// it takes by reference: runtime, handle, dispatcher.
CommandHarness::CommandHarness(std::vector<Registration> areas, HarnessOptions options)
    : platform_(options.platform ? std::move(options.platform) : std::make_unique<FakePlatform>(lib_.dir())) {
  runtime_ = std::make_unique<TaskRuntime>(main_, options.workers, options.blocking_max);
  // Subscribed before the areas register their commands, so events emitted during registration are
  // kept too. The lock lets an event arrive on another thread while the test reads the list.
  events_.subscribe([this](std::string_view name, const json& payload, EventTarget) {
    std::lock_guard lock(mu_);
    seen_.emplace_back(std::string(name), payload);
    return quip::ok_status();
  });
  app_ = std::make_unique<AppHandle>(*platform_, events_, *runtime_);
  if (options.manage_library) app_->manage(lib_.shared_state());
  dispatcher_ = std::make_unique<Dispatcher>(*app_);
  for (Registration area : areas) area(*dispatcher_);
}

CommandHarness::~CommandHarness() {
  // The handle goes first: that empties its guard, so threads that are never joined (the seeing
  // thread) stop reaching it; then the pools are joined, then the library closes.
  dispatcher_.reset();
  // The dispatcher was built over *app_, so it is gone before the handle it refers to.
  app_.reset();
  runtime_.reset();
}

CommandResult CommandHarness::call(const std::string& name, json args) {
  return dispatcher_->call(CommandCall::with_args(name, std::move(args)));
}

CommandResult CommandHarness::call_bytes(const std::string& name, std::string body, Headers headers) {
  return dispatcher_->call(CommandCall::with_bytes(name, std::move(body), std::move(headers)));
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void; a failed
// call yields null and the test carries on.
json CommandHarness::ok(const std::string& name, json args) {
  CommandResult r = call(name, std::move(args));
  EXPECT_THAT(r, IsOk()) << name << ": " << (r.ok() ? std::string() : r.error());
  if (!r.ok()) return json(nullptr);
  return r.parsed();
}

std::vector<std::pair<std::string, json>> CommandHarness::events_seen() {
  std::lock_guard lock(mu_);
  return seen_;
}

int CommandHarness::count(const std::string& event) {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& [name, payload] : seen_) n += name == event ? 1 : 0;
  return n;
}

void CommandHarness::clear_events() {
  std::lock_guard lock(mu_);
  seen_.clear();
}

}  // namespace quip::app::test
