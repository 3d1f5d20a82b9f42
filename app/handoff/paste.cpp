// The paste sequence and the paste thread.
#include "handoff/paste.h"

#include <memory>
#include <system_error>
#include <thread>

namespace quip::app {

std::vector<KeyEvent> paste_sequence(const HeldModifiers& held, uint32_t erase_count) {
  std::vector<KeyEvent> keys;
  if (held.shift) keys.push_back({Key::Shift, false});
  if (held.alt) keys.push_back({Key::Alt, false});
  if (held.super_left) keys.push_back({Key::SuperLeft, false});
  if (held.super_right) keys.push_back({Key::SuperRight, false});
  for (uint32_t i = 0; i < erase_count; ++i) {
    keys.push_back({Key::Backspace, true});
    keys.push_back({Key::Backspace, false});
  }
  keys.push_back({Key::Control, true});
  keys.push_back({Key::V, true});
  keys.push_back({Key::V, false});
  keys.push_back({Key::Control, false});
  return keys;
}

namespace {

bool wait_for_focus(Platform& platform, WindowId window, const PasteTiming& timing) {
  for (int i = 0;; ++i) {
    if (platform.foreground_window() == window) return true;
    if (i >= timing.polls) return false;
    std::this_thread::sleep_for(timing.poll_interval);
  }
}

void send_keys_after_settle(Platform& platform, uint32_t erase_count, const PasteTiming& timing) {
  std::this_thread::sleep_for(timing.settle);
  (void)platform.send_keys(paste_sequence(platform.held_modifiers(), erase_count));
}

}  // namespace

void drop_to_front_app(Platform& platform, std::function<void(std::string)> done, const PasteTiming& timing) {
  platform.hide_picker();
  // Taken here, not on the paste thread: a dismissal that comes after this answer can no longer
  // take the window away from a paste already announced.
  WindowId window = platform.take_previous_foreground();
  uint32_t erase = platform.take_erase_count();
  if (window == 0) {
    done("copied");
    return;
  }
  auto answer = std::make_shared<std::function<void(std::string)>>(std::move(done));
  try {
    std::thread([&platform, window, erase, timing, answer] {
      platform.activate_window(window);
      if (!wait_for_focus(platform, window, timing)) {
        (*answer)("copied");
        return;
      }
      (*answer)("pasted");
      send_keys_after_settle(platform, erase, timing);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the meme stays on the clipboard for the user to paste.
    (*answer)("copied");
  }
}

void restore_foreground_window(Platform& platform) {
  WindowId window = platform.take_previous_foreground();
  (void)platform.take_erase_count();
  if (window != 0) platform.activate_window(window);
}

}  // namespace quip::app
