// Event fan-out to the listeners (shell, loopback bridge, tests).
#include "dispatch/events.h"

namespace quip::app {

// Keeps a locked list of listeners under rising ids and passes each event to them in subscription
// order, on the emitting thread.
int EventBus::subscribe(EventListener listener) {
  std::lock_guard lock(mu_);
  int id = next_id_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void EventBus::unsubscribe(int id) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

quip::Status EventBus::emit(std::string_view name, const json& payload, EventTarget target) {
  // Listeners run from a copy, outside the lock, so one may subscribe or unsubscribe during an
  // event without deadlock.
  std::vector<EventListener> copy;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, l] : listeners_) copy.push_back(l);
  }
  std::optional<quip::Error> first;
  for (const auto& l : copy) {
    quip::Status s = l(name, payload, target);
    if (!s.ok() && !first) first = quip::error(s.error());
  }
  if (first) return *first;
  return quip::ok_status();
}

}  // namespace quip::app
