// The application handle that command bodies receive: the desktop (Platform), the event bus,
// the task runtime and the managed state registered at start-up (AppState, ZephoraSession,
// Seeing, Steal, ...). The registry is keyed by type, so each subsystem registers and finds its
// own state without this layer knowing the type.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "dispatch/events.h"
#include "dispatch/task_runtime.h"
#include "util/result.h"

namespace quip::app {

class Platform;

class AppHandle {
 public:
  AppHandle(Platform& platform, EventBus& events, TaskRuntime& runtime)
      : platform_(platform), events_(events), runtime_(runtime) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  Platform& platform() { return platform_; }
  EventBus& events() { return events_; }
  TaskRuntime& runtime() { return runtime_; }

  // Registers managed state of type T (replacing an earlier one). Done by the setup hook before
  // the first command is served.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mu_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }

  // The managed state of type T, or nullptr when none was registered.
  template <class T>
  std::shared_ptr<T> find_state() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // As find_state, with the refusal a command answers when its state is missing.
  template <class T>
  quip::Result<std::shared_ptr<T>> state(std::string_view command) const {
    auto s = find_state<T>();
    if (!s) return quip::error(missing_state_text(command));
    return s;
  }

  static std::string missing_state_text(std::string_view command);

 private:
  Platform& platform_;
  EventBus& events_;
  TaskRuntime& runtime_;
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quip::app
