// The recording fake of the desktop.
#include "platform/fake_platform.h"

namespace quip::app {

// Stands in for the desktop with plain members: the setters store answers and errors, the Platform
// methods return them and record what was asked, and the accessors hand the records back as
// copies. One mutex guards this state, except that the remembered window and the focused window
// are atomics which can be read without it. A paste run starts with open_picker_over, whose window
// and erase count are then taken once, and activate_window moves the focus.
FakePlatform::FakePlatform(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

quip::Result<std::filesystem::path> FakePlatform::app_data_dir() {
  std::lock_guard lock(mu_);
  if (data_dir_error_) return quip::error(*data_dir_error_);
  return data_dir_;
}

quip::Status FakePlatform::set_clipboard(std::vector<ClipboardTarget> targets) {
  std::lock_guard lock(mu_);
  // A configured error returns before anything changes, so the old content stays and the write is
  // not counted. The same error also fails read_clipboard, until it is set to nullopt.
  if (clipboard_error_) return quip::error(*clipboard_error_);
  clipboard_ = std::move(targets);
  ++clipboard_writes_;
  return quip::ok_status();
}

quip::Result<std::optional<ClipboardTarget>> FakePlatform::read_clipboard(const std::vector<std::string>& targets) {
  std::lock_guard lock(mu_);
  if (clipboard_error_) return quip::error(*clipboard_error_);
  // The outer loop follows the caller's list, so its order decides and not the clipboard's. With
  // text/uri-list stored ahead of image/png, asking for image/png and then text/uri-list returns
  // the PNG. An entry with empty bytes is passed over and the search goes on.
  for (const auto& want : targets) {
    for (const auto& have : clipboard_) {
      if (have.target == want && !have.bytes.empty()) return std::optional<ClipboardTarget>{have};
    }
  }
  return std::optional<ClipboardTarget>{};
}

void FakePlatform::hide_picker() {
  std::lock_guard lock(mu_);
  ++picker_hides_;
}

WindowId FakePlatform::peek_previous_foreground() { return previous_.load(); }
// After open_picker_over(7, 3) the first take returns 7 and the next one 0, while a peek leaves
// the 7 in place.
WindowId FakePlatform::take_previous_foreground() { return previous_.exchange(0); }

uint32_t FakePlatform::take_erase_count() {
  std::lock_guard lock(mu_);
  uint32_t n = erase_count_;
  erase_count_ = 0;
  return n;
}

void FakePlatform::activate_window(WindowId window) {
  std::lock_guard lock(mu_);
  activations_.push_back(window);
  // With this switched off the request is still recorded but the focus stays where it was, which
  // lets a paste run out of polls and answer "copied".
  if (focus_follows_) foreground_ = window;
}

WindowId FakePlatform::foreground_window() { return foreground_.load(); }

HeldModifiers FakePlatform::held_modifiers() {
  std::lock_guard lock(mu_);
  return held_;
}

quip::Status FakePlatform::send_keys(const std::vector<KeyEvent>& events) {
  std::lock_guard lock(mu_);
  // Each call adds one entry, so a sequence split over two calls would show up as two batches.
  key_batches_.push_back(events);
  return quip::ok_status();
}

InputAccess FakePlatform::input_access() {
  std::lock_guard lock(mu_);
  return access_;
}

quip::Status FakePlatform::reveal_file(const std::filesystem::path& file) {
  std::lock_guard lock(mu_);
  if (reveal_error_) return quip::error(*reveal_error_);
  reveals_.push_back(file);
  return quip::ok_status();
}

quip::Status FakePlatform::apply_shortcuts() {
  std::lock_guard lock(mu_);
  // Counted ahead of the error check, so failed attempts count too, unlike in set_clipboard and
  // reveal_file.
  ++shortcut_applies_;
  if (shortcut_error_) return quip::error(*shortcut_error_);
  return quip::ok_status();
}

void FakePlatform::apply_trigger_settings() {
  std::lock_guard lock(mu_);
  ++trigger_applies_;
}

void FakePlatform::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mu_);
  notifications_.push_back({title, body});
}

void FakePlatform::open_picker_over(WindowId window, uint32_t erase_count) {
  std::lock_guard lock(mu_);
  previous_ = window;
  erase_count_ = erase_count;
  // Clearing the focus makes a paste wait for activate_window before it can find its window in
  // front.
  foreground_ = 0;  // the picker has the focus now
}

void FakePlatform::set_data_dir_error(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  data_dir_error_ = std::move(text);
}
void FakePlatform::set_clipboard_error(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  clipboard_error_ = std::move(text);
}
void FakePlatform::set_focus_follows_activation(bool follows) {
  std::lock_guard lock(mu_);
  focus_follows_ = follows;
}
void FakePlatform::set_held_modifiers(HeldModifiers held) {
  std::lock_guard lock(mu_);
  held_ = held;
}
void FakePlatform::set_input_access(InputAccess access) {
  std::lock_guard lock(mu_);
  access_ = access;
}
void FakePlatform::set_reveal_error(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  reveal_error_ = std::move(text);
}
void FakePlatform::set_shortcut_error(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  shortcut_error_ = std::move(text);
}

std::vector<ClipboardTarget> FakePlatform::clipboard() const {
  std::lock_guard lock(mu_);
  // The copy is made under the lock, so a paste thread that is still recording cannot change what
  // the caller holds.
  return clipboard_;
}
int FakePlatform::clipboard_writes() const {
  std::lock_guard lock(mu_);
  return clipboard_writes_;
}
int FakePlatform::picker_hides() const {
  std::lock_guard lock(mu_);
  return picker_hides_;
}
std::vector<WindowId> FakePlatform::activations() const {
  std::lock_guard lock(mu_);
  return activations_;
}
std::vector<std::vector<KeyEvent>> FakePlatform::key_batches() const {
  std::lock_guard lock(mu_);
  return key_batches_;
}
std::vector<std::filesystem::path> FakePlatform::reveals() const {
  std::lock_guard lock(mu_);
  return reveals_;
}
int FakePlatform::shortcut_applies() const {
  std::lock_guard lock(mu_);
  return shortcut_applies_;
}
int FakePlatform::trigger_applies() const {
  std::lock_guard lock(mu_);
  return trigger_applies_;
}
std::vector<FakePlatform::Notification> FakePlatform::notifications() const {
  std::lock_guard lock(mu_);
  return notifications_;
}

}  // namespace quip::app

namespace quip::app {

// The path is ignored: one switch answers for every destination. It starts as true, whereas the
// base class refuses by default.
bool FakePlatform::save_destination_allowed(const std::filesystem::path&) {
  std::lock_guard lock(mu_);
  return saves_allowed_;
}

void FakePlatform::set_saves_allowed(bool allowed) {
  std::lock_guard lock(mu_);
  saves_allowed_ = allowed;
}

// Has its own switch, so folder choices can be refused while saves stay allowed.
bool FakePlatform::folder_choice_allowed(const std::filesystem::path&) {
  std::lock_guard lock(mu_);
  return folders_allowed_;
}

void FakePlatform::set_folders_allowed(bool allowed) {
  std::lock_guard lock(mu_);
  folders_allowed_ = allowed;
}

}  // namespace quip::app
