// The seeing thread's events as the application delivers them: "search-seen" with the counts
// in the order seen, total, and "library-changed" without payload, both to every window; a
// listener that fails does not disturb the thread.
#include <mutex>

#include <gtest/gtest.h>

#include "commands/seeing/seeing_start.h"
#include "dispatch/task_runtime.h"
#include "platform/fake_platform.h"

namespace quip::app {
namespace {

struct Harness {
  FakePlatform platform{"/tmp/quip-seeing-events"};
  QueueMainThread main;
  TaskRuntime runtime{main, 1, 2};
  EventBus events;
  AppHandle app{platform, events, runtime};
  std::mutex mu;
  std::vector<std::string> emitted;
  bool fail = false;
  Harness() {
    events.subscribe([this](std::string_view name, const json& payload, EventTarget target) -> quip::Status {
      std::lock_guard lock(mu);
      emitted.push_back(std::string(name) + " " + payload.dump() +
                        (target == EventTarget::All ? " all" : " main"));
      if (fail) return quip::error("The window is gone.");
      return quip::ok_status();
    });
  }
};

TEST(SeeingEvents, CountsAndLibraryChangesGoToEveryWindow) {
  Harness h;
  const seeing::SeeingEvents events = seeing_events_for(h.app);
  ASSERT_TRUE(events.seen);
  ASSERT_TRUE(events.library_changed);
  events.seen(3, 5);
  events.library_changed();
  EXPECT_EQ(h.emitted, (std::vector<std::string>{R"(search-seen {"seen":3,"total":5} all)",
                                                 "library-changed null all"}));
}

TEST(SeeingEvents, DeliveryFailuresAreIgnored) {
  Harness h;
  h.fail = true;
  const seeing::SeeingEvents events = seeing_events_for(h.app);
  events.seen(0, 0);
  events.library_changed();
  EXPECT_EQ(h.emitted.size(), 2u);
}

TEST(SeeingEvents, EventsAfterTheApplicationEndedGoNowhere) {
  seeing::SeeingEvents events;
  {
    Harness h;
    events = seeing_events_for(h.app);
  }
  // The thread outlives the handle: its late events must not touch the destroyed application.
  events.seen(1, 1);
  events.library_changed();
}

}  // namespace
}  // namespace quip::app
