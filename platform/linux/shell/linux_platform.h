// The command layer's view of the desktop, implemented on X11, GTK and D-Bus through the shell.
#pragma once

#include "platform/platform.h"

namespace quip::shell {

// Passes window, trigger, notification and chosen-path requests to the ShellApp, while clipboard,
// key and file-manager work goes to the X11 and desktop helpers.
class ShellApp;

class LinuxPlatform final : public app::Platform {
 public:
  explicit LinuxPlatform(ShellApp& shell) : shell_(shell) {}

  quip::Result<std::filesystem::path> app_data_dir() override;
  quip::Status set_clipboard(std::vector<app::ClipboardTarget> targets) override;
  void hide_picker() override;
  app::WindowId peek_previous_foreground() override;
  app::WindowId take_previous_foreground() override;
  uint32_t take_erase_count() override;
  void activate_window(app::WindowId window) override;
  app::WindowId foreground_window() override;
  app::HeldModifiers held_modifiers() override;
  quip::Status send_keys(const std::vector<app::KeyEvent>& events) override;
  // Asking may open the paster's X connection, since that happens on first use.
  app::InputAccess input_access() override;
  quip::Status reveal_file(const std::filesystem::path& file) override;
  // Off the main thread this blocks until the main loop has run the job, so a caller must hold
  // nothing that loop needs.
  quip::Status apply_shortcuts() override;
  void apply_trigger_settings() override;
  void notify(const std::string& title, const std::string& body) override;
  bool save_destination_allowed(const std::filesystem::path& dest) override;
  bool folder_choice_allowed(const std::filesystem::path& folder) override;
  quip::Result<std::optional<app::ClipboardTarget>> read_clipboard(const std::vector<std::string>& targets) override;

 private:
  // Not owned: the shell holds this object in a unique_ptr member.
  ShellApp& shell_;
};

}  // namespace quip::shell
