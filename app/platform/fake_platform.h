// Test-only: a Platform that records every call and answers as configured, for unit tests and
// the test server. Thread-safe.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quip::app {

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(std::filesystem::path data_dir = {});

  // Platform
  quip::Result<std::filesystem::path> app_data_dir() override;
  quip::Status set_clipboard(std::vector<ClipboardTarget> targets) override;
  // Reads back what was last put on the clipboard, as the desktop's clipboard would.
  quip::Result<std::optional<ClipboardTarget>> read_clipboard(const std::vector<std::string>& targets) override;
  void hide_picker() override;
  WindowId peek_previous_foreground() override;
  WindowId take_previous_foreground() override;
  uint32_t take_erase_count() override;
  void activate_window(WindowId window) override;
  WindowId foreground_window() override;
  HeldModifiers held_modifiers() override;
  quip::Status send_keys(const std::vector<KeyEvent>& events) override;
  InputAccess input_access() override;
  quip::Status reveal_file(const std::filesystem::path& file) override;
  quip::Status apply_shortcuts() override;
  void apply_trigger_settings() override;
  void notify(const std::string& title, const std::string& body) override;
  bool save_destination_allowed(const std::filesystem::path& dest) override;
  bool folder_choice_allowed(const std::filesystem::path& folder) override;

  // Set-up, as the shell would leave things.
  void open_picker_over(WindowId window, uint32_t erase_count);  // the picker opened over it
  void set_data_dir_error(std::optional<std::string> text);
  void set_clipboard_error(std::optional<std::string> text);
  void set_focus_follows_activation(bool follows);  // false: activation never takes effect
  void set_held_modifiers(HeldModifiers held);
  void set_input_access(InputAccess access);
  void set_reveal_error(std::optional<std::string> text);
  void set_shortcut_error(std::optional<std::string> text);
  void set_saves_allowed(bool allowed);  // false: as if no path came from the save dialog
  void set_folders_allowed(bool allowed);  // false: as if no folder came from the folder dialog

  // What happened.
  struct Notification {
    std::string title, body;
  };
  std::vector<ClipboardTarget> clipboard() const;  // the current content
  int clipboard_writes() const;
  int picker_hides() const;
  std::vector<WindowId> activations() const;
  std::vector<std::vector<KeyEvent>> key_batches() const;
  std::vector<std::filesystem::path> reveals() const;
  int shortcut_applies() const;
  int trigger_applies() const;
  std::vector<Notification> notifications() const;

 private:
  mutable std::mutex mu_;
  std::filesystem::path data_dir_;
  std::optional<std::string> data_dir_error_, clipboard_error_, reveal_error_, shortcut_error_;
  std::atomic<WindowId> previous_{0};
  uint32_t erase_count_ = 0;
  std::atomic<WindowId> foreground_{0};
  bool focus_follows_ = true;
  bool saves_allowed_ = true;
  bool folders_allowed_ = true;
  HeldModifiers held_;
  InputAccess access_{true, true};
  std::vector<ClipboardTarget> clipboard_;
  int clipboard_writes_ = 0, picker_hides_ = 0, shortcut_applies_ = 0, trigger_applies_ = 0;
  std::vector<WindowId> activations_;
  std::vector<std::vector<KeyEvent>> key_batches_;
  std::vector<std::filesystem::path> reveals_;
  std::vector<Notification> notifications_;
};

}  // namespace quip::app
