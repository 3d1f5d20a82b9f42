// The picker over another program, the main window, events to the pages.
#include <unistd.h>

#include "linux/shell/shell_app.h"
#include "linux/shell/test_log.h"
#include "linux/window/x11_windows.h"

namespace quip::shell {

bool ShellApp::is_own_window(uint64_t window) const {
  // Zero means no window, and must not match an xid that is itself zero.
  if (!window) return false;
  if (windows_ && (windows_->xid("main") == window || windows_->xid("picker") == window)) return true;
  // Catches this process's other windows, such as a file chooser, which the two labels above don't
  // cover.
  return X11Windows::instance().window_pid(window) == getpid();
}

void ShellApp::open_picker(uint32_t count) {
  post_to_main([this, count] {
    // Read before the picker is shown and focused; afterwards the foreground window would be the
    // picker itself.
    uint64_t fg = X11Windows::instance().foreground_window();
    uint64_t remembered = is_own_window(fg) ? 0 : fg;
    // Stored even when it is 0, so that a window remembered from an earlier opening is not
    // mistaken for the current one.
    previous_foreground_.exchange(remembered);
    if (test_log_enabled()) test_log("picker-over " + std::to_string(remembered));
    {
      std::lock_guard lock(erase_mutex_);
      // Replaces the old count rather than adding to it: 4 left untaken, then an opening with 0,
      // gives 0. It is set before "picker-open" goes out, so a page that reacts to the event finds
      // the new count.
      erase_count_ = count;
    }
    if (!windows_ || !windows_->exists("picker")) return;
    (void)events_->emit("picker-open", app::json(count), app::EventTarget::All);
    windows_->center_on_pointer_monitor("picker");
    windows_->show("picker");
    windows_->focus("picker");
    windows_->bring_to_front("picker");
  });
}

void ShellApp::show_main() {
  post_to_main([this] {
    if (!windows_ || !windows_->exists("main")) return;
    windows_->unminimize("main");
    windows_->show("main");
    windows_->focus("main");
    windows_->bring_to_front("main");
  });
}

void ShellApp::hide_picker() {
  post_to_main([this] {
    if (windows_) windows_->hide("picker");
  });
}

uint32_t ShellApp::take_erase_count() {
  std::lock_guard lock(erase_mutex_);
  // Read and cleared under one lock, so a count is handed out once: after an opening with 5, the
  // first call gives 5 and the next 0.
  uint32_t n = erase_count_;
  erase_count_ = 0;
  return n;
}

quip::Status ShellApp::emit_to_main(std::string_view event, const std::string& text) {
  return events_->emit(event, app::json(text), app::EventTarget::Main);
}

quip::Status ShellApp::emit_collected(const std::vector<Meme>& memes) {
  // Parsing without exceptions: text that isn't valid JSON gives a discarded value, and the event
  // then carries an empty array.
  auto payload = app::json::parse(write_memes_json(memes), nullptr, false);
  if (payload.is_discarded()) payload = app::json::array();
  return events_->emit("collected", payload, app::EventTarget::All);
}

void ShellApp::deliver_event(std::string_view name, const nlohmann::json& payload, app::EventTarget target) {
  std::string n(name);
  // A pass that makes thumbnails emits this same event and so leads back here; the round ends with
  // the first pass that makes none.
  if (n == "library-changed") make_large_picture_thumbs();
  if (test_log_enabled()) {
    // With the replace handler, invalid UTF-8 in a payload is substituted in the log line instead
    // of making dump throw.
    test_log("event " + n + " " + (target == app::EventTarget::Main ? "main " : "all ") +
             payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
  }
  // The lambda takes the string `n`, not the view `name`, whose text may be gone by the time the
  // main loop runs it.
  post_to_main([this, n, payload, target] {
    if (windows_) windows_->deliver_event(target == app::EventTarget::Main ? "main" : "", n, payload);
  });
}

}  // namespace quip::shell
