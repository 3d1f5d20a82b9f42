// The application handle that command bodies receive: the desktop (Platform), the event bus,
// the task runtime and the managed state registered at start-up (AppState, ZephoraSession,
// Seeing, Steal, ...). The registry is keyed by type, so each subsystem registers and finds its
// own state without this layer knowing the type.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "dispatch/events.h"
#include "dispatch/task_runtime.h"
#include "util/result.h"

namespace quip::app {

class Platform;
class AppHandle;

// For threads that are never joined (the seeing thread) and may still be working when the
// application ends: they reach the handle only through this guard, which the handle empties
// when it is destroyed, after any use in progress has finished.
class AppHandleGuard {
 public:
  // Runs `use` with the handle and answers true, or answers false once the handle is gone.
  template <class F>
  bool with(F&& use) {
    std::shared_lock lock(mu_);
    if (!app_) return false;
    use(*app_);
    return true;
  }

 private:
  friend class AppHandle;
  std::shared_mutex mu_;
  AppHandle* app_ = nullptr;
};

class AppHandle {
 public:
  AppHandle(Platform& platform, EventBus& events, TaskRuntime& runtime)
      : platform_(platform), events_(events), runtime_(runtime), guard_(std::make_shared<AppHandleGuard>()) {
    guard_->app_ = this;
  }
  ~AppHandle() {
    std::unique_lock lock(guard_->mu_);
    guard_->app_ = nullptr;
  }
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  Platform& platform() { return platform_; }
  std::shared_ptr<AppHandleGuard> guard() const { return guard_; }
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
  std::shared_ptr<AppHandleGuard> guard_;
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quip::app
