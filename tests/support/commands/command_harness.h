// Test-only: the command bodies of one or more areas bound to a real dispatcher, over a
// temporary library (TempLibrary, managed as the AppState), the recording fake Platform, a task
// runtime and an event bus whose every event is kept. Command tests of every area build on it:
//
//   CommandHarness h({register_memes_commands});
//   json meme = h.ok("update_meme", {{"id", id}, {"patch", {{"title", "x"}}}});
//   EXPECT_EQ(h.count("library-changed"), 1);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/dispatcher.h"
#include "dispatch/task_runtime.h"
#include "platform/fake_platform.h"
#include "support/library_fixture.h"

namespace quip::app::test {

using Registration = void (*)(Dispatcher&);

struct HarnessOptions {
  // A platform of the test's own (a FakePlatform subclass); a FakePlatform whose data folder is
  // the library's folder when null.
  std::unique_ptr<FakePlatform> platform;
  size_t workers = 2;
  size_t blocking_max = 8;
  // False leaves the AppState unregistered, for the commands that must refuse without it.
  bool manage_library = true;
};

class CommandHarness {
 public:
  explicit CommandHarness(std::vector<Registration> areas, HarnessOptions options = {});
  ~CommandHarness();
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  quip::test::TempLibrary& library() { return lib_; }
  AppState& state() { return lib_.state(); }
  FakePlatform& platform() { return *platform_; }
  // The platform as the subclass the test handed in.
  template <class P>
  P& platform_as() { return static_cast<P&>(*platform_); }
  EventBus& events() { return events_; }
  AppHandle& app() { return *app_; }
  Dispatcher& dispatcher() { return *dispatcher_; }

  // Calls with a JSON object of arguments, waiting for the answer (from the test thread).
  CommandResult call(const std::string& name, json args = json::object());
  // Calls with a raw body and x- headers.
  CommandResult call_bytes(const std::string& name, std::string body, Headers headers = {});
  // The parsed JSON answer of a call that must succeed (null, and a test failure, otherwise).
  json ok(const std::string& name, json args = json::object());

  // Every event emitted so far, in order, with its payload.
  std::vector<std::pair<std::string, json>> events_seen();
  int count(const std::string& event);
  void clear_events();

 private:
  quip::test::TempLibrary lib_;
  std::unique_ptr<FakePlatform> platform_;
  QueueMainThread main_;
  std::unique_ptr<TaskRuntime> runtime_;
  EventBus events_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::mutex mu_;
  std::vector<std::pair<std::string, json>> seen_;
};

}  // namespace quip::app::test
