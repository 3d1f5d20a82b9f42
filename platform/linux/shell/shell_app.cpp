// Start-up, the setup hook, window close requests, quitting and restarting.
#include "linux/shell/shell_app.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include "commands/collect/clipboard_ingest.h"
#include "commands/collect/collect_link.h"
#include "commands/memes/bootstrap_answer.h"
#include "commands/managed_state.h"
#include "commands/register_all.h"
#include "handoff/paste.h"
#include "linux/config/app_config.h"
#include "linux/config/asset_scope.h"
#include "linux/config/asset_table.h"
#include "linux/desktop/desktop_files.h"
#include "linux/links/deep_link.h"
#include "linux/shell/gtk_main_thread.h"
#include "linux/shell/linux_platform.h"
#include "linux/shell/main_loop_watch.h"
#include "linux/config/startup_trace.h"
#include "linux/shell/test_log.h"
#include "linux/shell/window_commands.h"
#include "linux/updater/shell_updater.h"
#include "linux/window/drop_in.h"
#include "linux/window/pushed_answer.h"
#include "library/leftovers.h"
#include "store/library.h"
#include "util/clock.h"
#include "util/environment.h"
#include "util/files.h"

namespace quip::shell {

namespace {

ShellApp* g_current = nullptr;

// The longest the picker's page waits for the library window's first drawing before it loads,
// and then for the rest of a large library.
constexpr unsigned kHeldPagesLimitSeconds = 10;
constexpr unsigned kWholeLibraryLimitSeconds = 60;
// The longest the second half of start-up (shortcuts, the trigger, the tray, the link schemes)
// waits for that drawing.
constexpr unsigned kSecondHalfLimitMs = 2000;

// The compiled-in context: built on a thread of its own with an 8 MiB stack, as the start-up
// order has it. Here it checks that the embedded front end has its page.
struct AppContext {
  size_t asset_count = 0;
  bool has_index = false;
};

void* build_context(void* out) {
  auto* ctx = static_cast<AppContext*>(out);
  ctx->asset_count = asset_keys().size();
  ctx->has_index = asset_get("/index.html").has_value();
  return nullptr;
}

bool make_app_context(AppContext& ctx) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &ctx);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace

ShellHooks& shell_hooks() {
  // Collection's save-link and quick-save bodies; tests may replace them.
  static ShellHooks hooks{
      [](app::AppHandle& app, const std::string& url) { return app::collect_link(app, url, std::nullopt); },
      [](app::AppHandle& app) { app::spawn_quick_save(app); },
  };
  return hooks;
}

ShellApp* current_shell() { return g_current; }

ShellApp::ShellApp(std::vector<std::string> argv) : argv_(std::move(argv)) {}

ShellApp::~ShellApp() {
  if (held_pages_limit_) g_source_remove(held_pages_limit_);
  finish();
  if (g_current == this) g_current = nullptr;
}

bool ShellApp::started_in_background() const {
  for (const auto& a : argv_) {
    if (a == "--background") return true;
  }
  return false;
}

int ShellApp::run() {
  g_current = this;
  // 1. Single instance: a second start hands over and ends before anything else is built.
  auto inst = SingleInstance::acquire(instance_dir());
  if (!inst.ok()) {
    std::cerr << "Quipstack: " << inst.error() << "\n";
    return 1;
  }
  if (inst->role() == SingleInstance::Role::Secondary) {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    auto sent = inst->hand_over({argv_, cwd});
    if (!sent.ok()) {
      std::cerr << "Quipstack: " << sent.error() << "\n";
      return 1;
    }
    return 0;
  }
  instance_.emplace(std::move(*inst));
  instance_->listen([this](HandOver h) { on_second_instance(h); });
  trace_startup("single instance held");

  // 2. The compiled-in context.
  AppContext ctx;
  if (!make_app_context(ctx)) return 1;
  if (!ctx.has_index) {
    std::cerr << "The generated application context failed during its creation: the front end has no page.\n";
    return 101;
  }
  trace_startup("context built");

  // 3. The command layer.
  events_ = std::make_unique<app::EventBus>();
  runtime_ = std::make_unique<app::TaskRuntime>(main_thread_);
  platform_ = std::make_unique<LinuxPlatform>(*this);
  app_ = std::make_unique<app::AppHandle>(*platform_, *events_, *runtime_);
  dispatcher_ = std::make_unique<app::Dispatcher>(*app_);
  app::register_all(*dispatcher_);
  register_window_commands(*dispatcher_, *this);
  events_->subscribe([this](std::string_view name, const app::json& payload, app::EventTarget target) {
    deliver_event(name, payload, target);
    return ok_status();
  });
  trace_startup("command layer built");

  // 4. The setup hook, once the loop is ready; its failure ends start-up.
  post_to_main([this] {
    trace_startup("main loop running");
    auto setup = run_setup();
    if (!setup.ok()) {
      std::cerr << "Failed to setup app: " << setup.error() << "\n";
      exit_code_ = 1;
      gtk_main_quit();
    }
  });
  gtk_main();
  finish();
  if (restart_requested_) {
    std::vector<char*> args;
    // A fresh start: the program alone. Links were handled already, and a restart asked for
    // from the library window brings that window back rather than starting hidden.
    std::string exe = launch_executable();  // an installed update, when there is one
    args.push_back(const_cast<char*>(exe.c_str()));
    args.push_back(nullptr);
    execv(exe.c_str(), args.data());
    std::cerr << "Quipstack could not restart: " << std::strerror(errno) << "\n";
    return 1;
  }
  return exit_code_;
}

quip::Status ShellApp::run_setup() {
  // First half: the library.
  auto state = open_app_state();
  if (!state.ok()) return quip::error(state.error());
  state_ = *state;
  trace_startup("library opened");

  // Managed state, all of it before any command is served.
  QUIP_CHECK(app::register_managed_state(*app_, state_));

  // What an interrupted run left (part files, stored files nothing names) goes off the main
  // thread; files of this run, newer than this moment, are never touched.
  runtime_->blocking().post([state = state_, started = quip::now_ms()] { quip::library::clean_leftovers(*state, started); });

  // The loopback server the pages load from.
  app::BridgeOptions opts;
  opts.lookup = [](std::string_view key) -> std::optional<app::FrontEndFile> {
    auto f = asset_lookup(key);
    if (!f) return std::nullopt;
    return app::FrontEndFile{std::move(f->bytes), std::move(f->content_type), ""};
  };
  auto data_dir = quip::app_data_dir();
  std::filesystem::path data = data_dir.ok() ? *data_dir : state_->default_library_dir;
  asset_scope_ = AssetScope::for_app(data, state_->work_dir, state_->library_dir);
  opts.asset_scope = asset_scope_.roots();
  server_ = std::make_unique<app::BridgeServer>(*dispatcher_, *events_, std::move(opts));
  QUIP_CHECK(server_->start());
  trace_startup("bridge serving");

  // Windows: main (visible) then picker (hidden).
  PageSecrets secrets{server_->base_url(), server_->secret(), server_->asset_secret()};
  windows_ = std::make_unique<AppWindows>(
      secrets, [this](const std::string& label) { on_window_close(label); },
      [this](ShellCall call) { on_shell_call(std::move(call)); });
  if (test_log_enabled()) {
    // Once the library window's page is up, it calls a command through the bridge exactly as
    // the front end does, and the answer goes to the test log.
    windows_->set_load_handler([this](const std::string& label) {
      if (label != "main") return;
      std::string body =
          "const c = window.__QUIPSTACK__;"
          "const r = await fetch(c.base + '/cmd/open_privacy', {method: 'POST', headers: {"
          "'content-type': 'application/json', 'x-quipstack-secret': c.secret}, body: '{\"pane\":\"listen\"}'});"
          "const b = await fetch(c.base + '/cmd/bootstrap', {method: 'POST', headers: {"
          "'content-type': 'application/json', 'x-quipstack-secret': c.secret}, body: '{}'});"
          "return {status: r.status, text: await r.text(), bootstrap: b.status, title: document.title,"
          " window: c.window};";
      windows_->call_async_script("main", body, [](quip::Result<std::string> r) {
        test_log("probe " + (r.ok() ? *r : "error " + r.error()));
      });
    });
  }
  // The picker's page, which the library window's page opens and lends its library to, waits
  // until that page holds its whole library (see main_page_step). A start in the background
  // draws nothing, and the picker may be the first window asked for: it is opened once the
  // library window's page has loaded.
  QUIP_CHECK(windows_->create_all(!started_in_background()));
  load_held_pages_within(kHeldPagesLimitSeconds);
  trace_startup("windows created");
  // Drops from other programs (and the application's own drags coming back) are taken by the
  // shell and handed to the library window, which saves them where they were dropped.
  if (WebKitWebView* view = windows_->web_view("main")) {
    take_desktop_drops(reinterpret_cast<GtkWidget*>(view), [this](DesktopDrop drop) {
      (void)events_->emit("desktop-drop", desktop_drop_json(drop), app::EventTarget::Main);
    });
  }

  if (started_in_background()) {
    windows_->hide("main");
  } else {
    // The library window's page asks for the library as soon as its first script runs; it is
    // built now, on a worker, while the web process starts and loads the page.
    app::build_bootstrap_ahead(*app_);
  }
  make_large_picture_thumbs();  // pictures saved before this start (or by an older version)
  if (const auto control = quip::env::value(quip::env::kTestControl)) {
    auto opened = TestControl::open(*control, [this](const std::string& command) { on_test_command(command); });
    if (!opened.ok()) return quip::error(opened.error());
    test_control_ = std::move(*opened);
  }
  // The second half waits for the library window's first drawing (a start in the background
  // draws nothing: it follows at once).
  if (started_in_background()) {
    QUIP_CHECK(finish_setup());
  } else {
    g_timeout_add(kSecondHalfLimitMs, [](gpointer self) -> gboolean {
      static_cast<ShellApp*>(self)->finish_setup_once();
      return G_SOURCE_REMOVE;
    }, this);
  }
  trace_startup("library window set up");
  return ok_status();
}

// The second half of start-up: what the library window's first frame needs nothing of. Run
// while that window's page is starting, it would hold the main loop (~12 ms) as the web process
// is set up and the page loads, and the library would be drawn later by as much again.
quip::Status ShellApp::finish_setup() {
  second_half_taken_ = true;
  // Shortcuts (a failure at start leaves that shortcut off), the trigger and its watcher.
  (void)apply_shortcuts();
  apply_trigger_settings();
  if (!watcher_started_.exchange(true)) {
    bool ok = watcher_.start(trigger_, [this](unsigned count) {
      // The watcher returns at once: the picker opens from the main loop.
      open_picker(count);
    });
    if (!ok) watcher_started_ = false;
  }
  trace_startup("shortcuts and trigger set");

  // The tray.
  auto tray = Tray::build(
      std::string(kProductName), [this](const std::string& id) { on_tray_menu(id); }, [this] { show_main(); });
  if (!tray.ok()) return quip::error(tray.error());
  tray_ = std::move(*tray);
  trace_startup("tray built");

  // Deep links: register the schemes (a failure is ignored), then the start-up link.
  (void)register_link_schemes(launch_executable());
  if (auto link = startup_link(argv_)) handle_deep_link(*link);
  trace_startup("link schemes registered");
  trace_startup("setup done");
  if (test_log_enabled()) {
    test_log("ready " + server_->base_url() + " " + std::to_string(getpid()) + " " + tray_->bus_name() + " " +
             server_->secret());
  }
  return ok_status();
}

void ShellApp::load_held_pages_within(unsigned seconds) {
  if (held_pages_limit_) g_source_remove(std::exchange(held_pages_limit_, 0));
  if (quip::env::is_set(quip::env::kHoldPicker)) return;
  held_pages_limit_ = g_timeout_add_seconds(seconds, [](gpointer data) -> gboolean {
    auto* self = static_cast<ShellApp*>(data);
    self->held_pages_limit_ = 0;  // this source ends with the call
    if (self->windows_) self->windows_->load_held_pages();
    return G_SOURCE_REMOVE;
  }, this);
}

// Both pages run in one web process, on its one thread: the picker's load (its code and first
// drawing, or a whole library where it holds its own), started while a large library's rest
// still arrives in the library window, would take turns with it and delay the moment the whole
// library is searchable there. So the picker's page waits for the whole library (or its limit,
// counted again from the first drawing); shown earlier, it is opened at once (AppWindows::show).
// A small library is complete before its first frame is painted: the picker's page still waits
// for that frame.
void ShellApp::main_page_step(std::string_view step) {
  if (!windows_) return;
  if (step == "library drawn" && !std::exchange(main_drawn_, true) && !main_complete_) {
    load_held_pages_within(kWholeLibraryLimitSeconds);
  }
  if (step == "library complete") main_complete_ = true;
  if (!main_drawn_ || !main_complete_) return;
  if (held_pages_limit_) g_source_remove(std::exchange(held_pages_limit_, 0));
  if (!quip::env::is_set(quip::env::kHoldPicker)) windows_->load_held_pages();
}

void ShellApp::finish_setup_once() {
  if (second_half_taken_) return;
  auto done = finish_setup();
  if (!done.ok()) {
    std::cerr << "Failed to setup app: " << done.error() << "\n";
    exit_code_ = 1;
    gtk_main_quit();
  }
}

void ShellApp::on_window_close(const std::string& label) {
  if (label == "picker") {
    windows_->hide("picker");
    app::restore_foreground_window(*platform_);
  } else if (label == "main") {
    windows_->hide("main");
  }
}

void ShellApp::on_tray_menu(const std::string& id) {
  if (id == "open") {
    show_main();
  } else if (id == "drop") {
    open_picker(0);
  } else if (id == "save") {
    if (shell_hooks().spawn_quick_save) {
      shell_hooks().spawn_quick_save(*app_);
    } else {
      notify("Quipstack couldn't save that", "Saving from the clipboard isn't available in this build.");
    }
  } else if (id == "quit") {
    quit(0);
  }
}

void ShellApp::quit(int code) {
  post_to_main([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

void ShellApp::on_test_command(const std::string& command) {
  if (command == "restart") {
    // As the front end asks after a move.
    restart();
  } else if (command == "script" || command == "script picker") {
    // The async function body in $QUIPSTACK_TEST_SCRIPT runs in the library window's page (to
    // find where its elements are), or in the picker's, shown or not; its answer goes to the
    // test log.
    const auto file = quip::env::value(quip::env::kTestScript);
    auto body = file ? quip::read_file(*file) : quip::Result<std::string>(quip::error("no script"));
    if (!body.ok()) {
      test_log("script error " + body.error());
      return;
    }
    windows_->call_async_script(command == "script" ? "main" : "picker", *body, [](quip::Result<std::string> r) {
      test_log("script " + (r.ok() ? *r : "error " + r.error()));
    });
  } else if (command == "holds") {
    // The longest main-loop hold of ours since the last ask (main_loop_watch.h).
    test_log("holds " + std::to_string(take_longest_hold_ns()));
  } else if (command == "bare-holds") {
    // What a bare idle callback holds the loop for when it hands the library window a script
    // the size of one piece of a pushed answer: the measure a test compares the pushes with.
    take_longest_hold_ns();
    auto script = std::make_shared<const std::string>("void \"" + std::string(kPushedPieceBytes, 'x') + "\"");
    for (int i = 0; i < 20; ++i) post_to_main([this, script] { windows_->run_script("main", *script); });
    post_to_main([] { test_log("bare " + std::to_string(take_longest_hold_ns())); });
  } else {
    test_log("control unknown " + command);
  }
}

void ShellApp::restart() {
  restart_requested_ = true;
  exit_code_ = 0;
  gtk_main_quit();
}

void ShellApp::finish() {
  // A start that ends before its second half (quit or restarted within its first seconds) never
  // begins it: the loop below still runs, and the second half's time limit or the library
  // window's drawing would otherwise set up the tray, the watcher and the start-up link now.
  second_half_taken_ = true;
  test_control_.reset();  // no test command runs while the application ends
  // The socket goes first, so that a process started next is never taken for a second one.
  if (instance_) instance_->close();
  watcher_.stop();
  if (server_) {
    // A command in flight may be waiting for a job of the main thread, and the server's stop
    // waits for that command: the loop keeps running jobs until the stop is done.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      server_->stop();
      stopped = true;
      g_main_context_wakeup(nullptr);
    });
    while (!stopped) g_main_context_iteration(nullptr, TRUE);
    stopper.join();
  }
}

}  // namespace quip::shell
