// Pasting into the program the user was typing in when the picker opened: the picker hides,
// that program's window gets the focus back, the typed trigger word is erased and Ctrl+V is
// sent, all in one batch of synthetic key events so that nothing can interleave.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quip::app {

// Releases of held Shift, Alt and the two Super keys (Ctrl is left alone: it is pressed next
// anyway), a press/release pair of Backspace per erased character, then Ctrl+V.
std::vector<KeyEvent> paste_sequence(const HeldModifiers& held, uint32_t erase_count);

struct PasteTiming {
  int polls = 20;                                 // focus checks before giving up
  std::chrono::milliseconds poll_interval{10};
  std::chrono::milliseconds settle{60};           // after the focus arrived, before the keys
};

// Hides the picker, takes the remembered window (one atomic exchange, here on the calling
// thread) and, when there is one, pastes into it on a new thread. `done` receives "pasted" once
// the window has the focus, or "copied" when there was no window or it never came to the front
// (the meme then simply stays on the clipboard). `done` may run on the paste thread.
void drop_to_front_app(Platform& platform, std::function<void(std::string)> done,
                       const PasteTiming& timing = {});

// A dismissal: takes the remembered window and the erase count, and gives the window the
// focus again without sending keys.
void restore_foreground_window(Platform& platform);

}  // namespace quip::app
