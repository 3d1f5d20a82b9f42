// LinuxPlatform: each operation handed to the shell part that owns it.
#include "linux/shell/linux_platform.h"


#include <glib.h>

#include <future>

#include "linux/clipboard_read/clipboard_reader.h"
#include "linux/handoff/reveal.h"
#include "linux/handoff/x11_clipboard.h"
#include "linux/handoff/xtest_paster.h"
#include "linux/keyboard/injected_input.h"
#include "linux/shell/gtk_main_thread.h"
#include "linux/shell/shell_app.h"
#include "linux/window/x11_windows.h"
#include "store/library.h"

namespace quip::shell {

quip::Result<std::filesystem::path> LinuxPlatform::app_data_dir() { return quip::app_data_dir(); }

namespace {

// The clipboard owner and the paster each keep one X connection of their own for the whole
// run, opened on first use (a session without a display simply has neither).
linux_handoff::X11Clipboard* clipboard_owner() {
  static std::unique_ptr<linux_handoff::X11Clipboard> owner = [] {
    auto opened = linux_handoff::X11Clipboard::open();
    return opened.ok() ? std::move(opened).value() : nullptr;
  }();
  return owner.get();
}

linux_handoff::XTestPaster* paster() {
  static std::unique_ptr<linux_handoff::XTestPaster> keys = [] {
    auto opened = linux_handoff::XTestPaster::open();
    return opened.ok() ? std::move(opened).value() : nullptr;
  }();
  return keys.get();
}

}  // namespace

quip::Status LinuxPlatform::set_clipboard(std::vector<app::ClipboardTarget> targets) {
  auto* owner = clipboard_owner();
  if (!owner) return quip::error("The clipboard is busy \u2014 try again.");
  return owner->set(std::move(targets));
}

quip::Result<std::optional<app::ClipboardTarget>> LinuxPlatform::read_clipboard(
    const std::vector<std::string>& targets) {
  auto value = linux_clipboard::read_clipboard_selection(targets);
  if (!value.ok()) return std::move(value).take_error();
  if (!value.value()) return std::optional<app::ClipboardTarget>{};
  return std::optional<app::ClipboardTarget>{app::ClipboardTarget{value.value()->target, std::move(value.value()->bytes)}};
}

void LinuxPlatform::hide_picker() { shell_.hide_picker(); }

app::WindowId LinuxPlatform::peek_previous_foreground() { return shell_.peek_previous_foreground(); }

app::WindowId LinuxPlatform::take_previous_foreground() { return shell_.take_previous_foreground(); }

uint32_t LinuxPlatform::take_erase_count() { return shell_.take_erase_count(); }

void LinuxPlatform::activate_window(app::WindowId window) { X11Windows::instance().activate(window); }

app::WindowId LinuxPlatform::foreground_window() { return X11Windows::instance().foreground_window(); }

app::HeldModifiers LinuxPlatform::held_modifiers() { return X11Windows::instance().held_modifiers(); }

quip::Status LinuxPlatform::send_keys(const std::vector<app::KeyEvent>& events) {
  auto* keys = paster();
  if (!keys) return quip::error("Pasting into other programs isn't available in this session.");
  // The keyboard watcher ignores what is sent inside this scope.
  InjectedInputScope mark;
  return keys->send(events);
}

app::InputAccess LinuxPlatform::input_access() {
  return app::InputAccess{shell_.keyboard_hook_running(), paster() != nullptr};
}

quip::Status LinuxPlatform::reveal_file(const std::filesystem::path& file) {
  return linux_handoff::reveal_in_file_manager(file);
}

quip::Status LinuxPlatform::apply_shortcuts() {
  // Grabs live on GDK's connection, so they are made on the main thread; a command on a
  // worker waits for the answer there.
  if (g_main_context_is_owner(g_main_context_default())) return shell_.apply_shortcuts();
  std::promise<quip::Status> done;
  auto answer = done.get_future();
  post_to_main([&] { done.set_value(shell_.apply_shortcuts()); });
  return answer.get();
}

void LinuxPlatform::apply_trigger_settings() { shell_.apply_trigger_settings(); }

bool LinuxPlatform::save_destination_allowed(const std::filesystem::path& dest) {
  return shell_.was_chosen_for_saving(dest.string());
}

bool LinuxPlatform::folder_choice_allowed(const std::filesystem::path& folder) {
  return shell_.was_chosen_folder(folder.string());
}

void LinuxPlatform::notify(const std::string& title, const std::string& body) { shell_.notify(title, body); }

}  // namespace quip::shell
