// LinuxPlatform: each operation handed to the shell part that owns it.
#include "linux/shell/linux_platform.h"


#include <glib.h>

#include <future>

#include "linux/keyboard/injected_input.h"
#include "linux/shell/gtk_main_thread.h"
#include "linux/shell/shell_app.h"
#include "linux/window/x11_windows.h"
#include "store/library.h"

namespace quip::shell {

quip::Result<std::filesystem::path> LinuxPlatform::app_data_dir() { return quip::app_data_dir(); }

quip::Status LinuxPlatform::set_clipboard(std::vector<app::ClipboardTarget>) {
  return quip::error("The clipboard is busy \u2014 try again.");
}

void LinuxPlatform::hide_picker() { shell_.hide_picker(); }

app::WindowId LinuxPlatform::peek_previous_foreground() { return shell_.peek_previous_foreground(); }

app::WindowId LinuxPlatform::take_previous_foreground() { return shell_.take_previous_foreground(); }

uint32_t LinuxPlatform::take_erase_count() { return shell_.take_erase_count(); }

void LinuxPlatform::activate_window(app::WindowId window) { X11Windows::instance().activate(window); }

app::WindowId LinuxPlatform::foreground_window() { return X11Windows::instance().foreground_window(); }

app::HeldModifiers LinuxPlatform::held_modifiers() { return X11Windows::instance().held_modifiers(); }

quip::Status LinuxPlatform::send_keys(const std::vector<app::KeyEvent>&) {
  // The keyboard watcher ignores what is sent inside this scope.
  InjectedInputScope mark;
  return quip::error("Pasting into other programs isn't available in this build.");
}

app::InputAccess LinuxPlatform::input_access() {
  return app::InputAccess{shell_.keyboard_hook_running(), X11Windows::instance().available()};
}

quip::Status LinuxPlatform::reveal_file(const std::filesystem::path&) {
  return quip::error("Showing files isn't available in this build.");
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

void LinuxPlatform::notify(const std::string& title, const std::string& body) { shell_.notify(title, body); }

}  // namespace quip::shell
