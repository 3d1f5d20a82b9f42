// The desktop as the command layer sees it. core/ and app/ reach the clipboard, synthetic input,
// windows, the file manager, notifications and the shell's settings through this interface only;
// platform/linux implements it (LinuxPlatform) and FakePlatform records calls for the tests.
// Methods may be called from any thread unless their comment says otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quip::app {

// An opaque top-level window of another program (an X11 window id); 0 is none.
using WindowId = uint64_t;

// One representation on the clipboard: a target name ("text/uri-list", "image/png",
// "UTF8_STRING", ...) and its bytes.
struct ClipboardTarget {
  std::string target;
  std::string bytes;
};

// Keys that a paste sends.
enum class Key { Shift, Alt, SuperLeft, SuperRight, Control, Backspace, V };

struct KeyEvent {
  Key key;
  bool press;  // false: release
  bool operator==(const KeyEvent&) const = default;
};

// Modifier keys held down at the moment of asking.
struct HeldModifiers {
  bool shift = false;
  bool alt = false;
  bool super_left = false;
  bool super_right = false;
  bool control = false;
};

// Whether typed keys can be watched (the keyboard hook runs) and keys sent (synthetic input
// works) in this session.
struct InputAccess {
  bool listen = false;
  bool post = false;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The application's data folder ($XDG_DATA_HOME/<identifier>), or why it cannot be named.
  virtual quip::Result<std::filesystem::path> app_data_dir() = 0;

  // Replaces the clipboard content with these representations, in order of preference. Called on
  // the main thread; "The clipboard is busy — try again." when it cannot be taken.
  virtual quip::Status set_clipboard(std::vector<ClipboardTarget> targets) = 0;

  // The picker window and the window it was opened over (owned by the shell). The remembered
  // window is exchanged atomically: take_* leaves 0 in its place, so that of a paste and a
  // dismissal only one gets it. The erase count (typed trigger characters) is read and reset
  // under its own lock.
  virtual void hide_picker() = 0;
  virtual WindowId peek_previous_foreground() = 0;
  virtual WindowId take_previous_foreground() = 0;
  virtual uint32_t take_erase_count() = 0;

  // Asks the window manager to give `window` the focus; returns at once.
  virtual void activate_window(WindowId window) = 0;
  // The window that has the focus now (0 when unknown).
  virtual WindowId foreground_window() = 0;

  // Synthetic input: the modifiers held now, and one batch of key events sent together (the
  // keyboard hook is told beforehand how many injected events to ignore).
  virtual HeldModifiers held_modifiers() = 0;
  virtual quip::Status send_keys(const std::vector<KeyEvent>& events) = 0;
  virtual InputAccess input_access() = 0;

  // Shows the file selected in the file manager (or, failing that, opens its folder).
  virtual quip::Status reveal_file(const std::filesystem::path& file) = 0;

  // Re-applies the global shortcut settings ("Couldn't register ..." on failure) and the
  // typed-trigger settings, both read again from the settings table.
  virtual quip::Status apply_shortcuts() = 0;
  virtual void apply_trigger_settings() = 0;

  // Whether a save may write to `dest`: in the application only a path that the user picked in
  // the save dialog during this run, so that a page can never write wherever it likes. A
  // platform that does not say otherwise allows none.
  virtual bool save_destination_allowed(const std::filesystem::path& dest) {
    (void)dest;
    return false;
  }

  // Whether the library may move to `folder`: in the application only a folder that the user
  // picked in the folder dialog during this run. A platform that does not say otherwise allows
  // none.
  virtual bool folder_choice_allowed(const std::filesystem::path& folder) {
    (void)folder;
    return false;
  }

  // A desktop notification; a failure to show it is not reported.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // Reads the CLIPBOARD selection: the first of `targets` (in the order given) that its owner
  // offers with a non-empty value, nothing when it offers none of them, or "The clipboard is
  // busy — try again." when the selection cannot be read. Called from a worker thread, never
  // from the main thread (the owner may be this process's own main loop). The default offers
  // nothing.
  virtual quip::Result<std::optional<ClipboardTarget>> read_clipboard(const std::vector<std::string>& targets) {
    (void)targets;
    return std::optional<ClipboardTarget>{};
  }
};

}  // namespace quip::app
