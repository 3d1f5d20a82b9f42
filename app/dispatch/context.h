// What a command body works with: its call, the application handle, typed readers of the JSON
// arguments (already checked against the command table before the body runs), the raw body and
// headers, and the two ways a body shapes its answer: asking for `library-changed` (emitted
// once, after the body has returned and so after every lock it took is released) and deferring
// its answer to another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/app_handle.h"
#include "dispatch/call.h"
#include "dispatch/command_result.h"
#include "dispatch/command_table.h"
#include "dispatch/request.h"

namespace quip::app {

using Responder = std::function<void(CommandResult)>;

class CommandContext {
 public:
  CommandContext(AppHandle& app, const CommandInfo& info, const CommandCall& call)
      : app_(app), info_(info), call_(call) {}

  AppHandle& app() { return app_; }
  Platform& platform() { return app_.platform(); }
  const CommandCall& call() const { return call_; }
  const CommandInfo& info() const { return info_; }
  std::string_view name() const { return info_.name; }
  const std::string& window() const { return call_.window; }

  // The managed state of type T, or the refusal text when it was never registered.
  template <class T>
  quip::Result<std::shared_ptr<T>> state() const { return app_.state<T>(info_.name); }

  // JSON arguments. The keys must be in the command's spec; their types were checked.
  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  int64_t integer(std::string_view key) const;
  uint64_t unsigned_integer(std::string_view key) const;
  double number(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  // The argument's JSON as sent (null when missing).
  const json& value(std::string_view key) const;

  // Reads a record argument with its reader (Result<T>(const json&)); a refusal becomes the
  // invalid-argument text naming the key and this command.
  template <class T, class Reader>
  quip::Result<T> record(std::string_view key, Reader&& reader) const {
    quip::Result<T> r = reader(value(key));
    if (!r.ok()) return quip::error(invalid_arg_text(info_.name, key, r.error()));
    return r;
  }

  // Raw-body readers (see request.h).
  quip::Result<std::string_view> raw_body() const { return app::raw_body(call_); }
  std::optional<std::string> header(std::string_view name) const { return read_header_text(call_, name); }
  std::optional<std::string> header_id(std::string_view name) const { return read_header_id(call_, name); }
  quip::Result<RawFrame> frame() const { return parse_raw_frame(call_); }

  // Ask for `library-changed` after this body returns (once, however often it is called).
  void library_changed() { library_changed_ = true; }
  bool library_changed_requested() const { return library_changed_; }

  // Takes over the answer: the body's return value is then ignored, and the returned responder
  // must be called exactly once, from any thread.
  Responder defer();
  bool deferred() const { return deferred_; }

  // Runs blocking work on the blocking pool and waits for it (task commands only).
  template <class F>
  auto blocking(F fn) { return app_.runtime().run_blocking(std::move(fn)); }

  // Set by the dispatcher.
  void set_responder(Responder r) { responder_ = std::move(r); }

 private:
  AppHandle& app_;
  const CommandInfo& info_;
  const CommandCall& call_;
  bool library_changed_ = false;
  bool deferred_ = false;
  Responder responder_;
};

using CommandBody = std::function<CommandResult(CommandContext&)>;

}  // namespace quip::app
