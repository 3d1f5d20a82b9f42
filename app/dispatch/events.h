// Events from the core to the pages. Emitters do not know how events travel: listeners carry
// them (the shell by script evaluation in its web views, the loopback bridge as Server-Sent
// Events). Emitting is thread-safe and never blocks on a page.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

#include "util/result.h"

namespace quip::app {

using json = nlohmann::ordered_json;  // keeps the key order records are written in

enum class EventTarget {
  All,   // every window
  Main,  // the window "main" only
};

using EventListener =
    std::function<quip::Status(std::string_view name, const json& payload, EventTarget target)>;

class EventBus {
 public:
  // Returns an id for unsubscribe().
  int subscribe(EventListener listener);
  void unsubscribe(int id);
  // Hands the event to every listener; the first listener error is returned (the others still
  // receive the event). With no listener at all, the event goes nowhere and that is no error.
  quip::Status emit(std::string_view name, const json& payload, EventTarget target = EventTarget::All);

 private:
  std::mutex mu_;
  int next_id_ = 1;
  std::vector<std::pair<int, EventListener>> listeners_;
};

}  // namespace quip::app
