// The running application: start-up in its fixed order (single instance, context, command
// layer, setup hook), the two windows and the picker's remembered window, the tray, global
// shortcuts, the typed trigger, deep links, notifications, quitting and restarting. Methods
// marked "any thread" post their work to the GTK main loop; the rest run on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/json.h"

#include "bridge/bridge_server.h"
#include "dispatch/app_handle.h"
#include "dispatch/dispatcher.h"
#include "dispatch/events.h"
#include "dispatch/task_runtime.h"
#include "linux/config/asset_scope.h"
#include "linux/instance/single_instance.h"
#include "linux/keyboard/keyboard_watcher.h"
#include "linux/keyboard/typed_trigger.h"
#include "linux/shell/gtk_main_thread.h"
#include "linux/shell/test_control.h"
#include "linux/shortcuts/accelerator.h"
#include "linux/tray/tray.h"
#include "linux/window/app_windows.h"
#include "store/app_state.h"
#include "store/records.h"

namespace quip::shell {

class LinuxPlatform;
class ShellApp;
class ShellUpdater;

// One operation the page may ask of the shell, and its handler (which answers the call).
struct ShellOperation {
  std::string_view name;
  void (*run)(ShellApp& shell, ShellCall& call);
};

// What other areas plug into the shell (collection's link and clipboard saving).
struct ShellHooks {
  // Collects the media at a link into the library (announcing the change itself).
  std::function<quip::Result<std::vector<Meme>>(app::AppHandle&, const std::string& url)> collect_link;
  // Starts the quick save of the clipboard in the background.
  std::function<void(app::AppHandle&)> spawn_quick_save;
};
ShellHooks& shell_hooks();

class ShellApp {
 public:
  explicit ShellApp(std::vector<std::string> argv);
  ~ShellApp();

  // The whole life of the process; returns its exit status.
  int run();

  // --- windows and picker (Part of the shell every command reaches through Platform) ---
  void open_picker(uint32_t erase_count);  // any thread
  void show_main();                        // any thread
  void hide_picker();                      // any thread
  quip::Status emit_to_main(std::string_view event, const std::string& text);
  quip::Status emit_collected(const std::vector<Meme>& memes);
  void notify(const std::string& title, const std::string& body);  // any thread

  uint64_t peek_previous_foreground() const { return previous_foreground_.load(); }
  uint64_t take_previous_foreground() { return previous_foreground_.exchange(0); }
  uint32_t take_erase_count();
  bool is_own_window(uint64_t window) const;

  // --- shortcuts and trigger ---
  quip::Status apply_shortcuts();  // main thread
  void apply_trigger_settings();   // any thread
  bool keyboard_hook_running() const { return watcher_started_.load(); }

  // --- links and instances ---
  void handle_deep_link(const std::string& text);
  void on_second_instance(const HandOver& h);

  // --- the end ---
  void quit(int code);  // any thread
  void restart();       // main thread: replaces the process with a fresh start

  // --- the page's shell operations ---
  void on_shell_call(ShellCall call);
  // Every operation with its handler, in one table (shell_calls.cpp).
  static const std::vector<ShellOperation>& operations();
  // The page's bootstrap ask {id, form}: the command's answer is pushed into the asking page.
  void push_bootstrap(ShellCall call);
  bool was_chosen_for_saving(const std::string& path);
  bool was_chosen_folder(const std::string& path);  // picked in a folder dialog this run

  app::AppHandle& app() { return *app_; }
  app::Dispatcher& dispatcher() { return *dispatcher_; }
  std::shared_ptr<AppState> state() const { return state_; }
  AppWindows* windows() { return windows_.get(); }
  app::BridgeServer* server() { return server_.get(); }
  bool started_in_background() const;
  // The second half of start-up, once (see finish_setup); a failure ends the application.
  void finish_setup_once();
  // The library window's page reached `step` ("library drawn", "library complete"): the pages
  // held back at start-up may load once it holds its whole library.
  void main_page_step(std::string_view step);

 private:
  quip::Status run_setup();
  quip::Status finish_setup();
  void on_window_close(const std::string& label);
  void on_global_shortcut(const Accelerator& acc, bool pressed);
  void on_tray_menu(const std::string& id);
  void deliver_event(std::string_view name, const nlohmann::json& payload, app::EventTarget target);
  void save_link_task(std::string url, std::optional<std::string> page, std::optional<std::string> title);
  // Makes the core's thumbnails of pictures too large for the web view (any thread; one pass
  // at a time, on the blocking pool; a request during a pass runs one more pass after it).
  void make_large_picture_thumbs();
  // A command of the test control channel (main thread): "script" or "restart".
  void on_test_command(const std::string& command);
  void finish();
  void open_file_dialog(ShellCall call, bool save);
  void trace_page_step(const ShellCall& call);
  // Loads the held pages after `seconds` at the latest (replacing an earlier limit).
  void load_held_pages_within(unsigned seconds);
  unsigned held_pages_limit_ = 0;  // the GLib source of that limit
  bool main_drawn_ = false, main_complete_ = false;
  ShellUpdater& updater();

  std::vector<std::string> argv_;
  std::optional<SingleInstance> instance_;
  GtkMainThread main_thread_;
  std::unique_ptr<app::EventBus> events_;
  std::unique_ptr<app::TaskRuntime> runtime_;
  std::unique_ptr<LinuxPlatform> platform_;
  std::unique_ptr<app::AppHandle> app_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
  std::unique_ptr<app::BridgeServer> server_;
  std::unique_ptr<AppWindows> windows_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<TestControl> test_control_;
  std::shared_ptr<AppState> state_;
  AssetScope asset_scope_;  // what the page may read by path, and drag out
  TypedTrigger trigger_;
  KeyboardWatcher watcher_;
  std::atomic<bool> watcher_started_{false};
  std::atomic<uint64_t> previous_foreground_{0};
  std::mutex erase_mutex_;
  uint32_t erase_count_ = 0;
  std::mutex save_paths_mutex_;
  std::set<std::string> chosen_save_paths_;
  std::set<std::string> chosen_folders_;  // under save_paths_mutex_
  std::atomic<bool> thumbs_running_{false};
  std::atomic<bool> thumbs_again_{false};
  std::set<std::string> thumbs_tried_;  // used by the one running pass only
  int exit_code_ = 0;
  bool restart_requested_ = false;
  bool second_half_taken_ = false;  // begun, or no longer to begin (the application is ending)
};

// The running application (set for the life of run()).
ShellApp* current_shell();

}  // namespace quip::shell
