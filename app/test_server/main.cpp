// quipstack-test-server --data <folder> [--ui <folder>]
//
// Opens the library in <folder> (used as the application data folder), serves the front end
// from <folder of --ui> (ui/dist by default), prints one line
//   QUIPSTACK_SERVER <base-url> <secret> <assetSecret>
// and serves until stdin reaches end of file or the process gets SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "bridge/bridge_server.h"
#include "bridge/content_types.h"
#include "commands/managed_state.h"
#include "commands/register_all.h"
#include "dispatch/app_handle.h"
#include "dispatch/dispatcher.h"
#include "library/leftovers.h"
#include "platform/fake_platform.h"
#include "store/library.h"
#include "util/clock.h"
#include "util/files.h"

namespace fs = std::filesystem;
using namespace quip::app;

namespace {

// A front-end file from the folder, by its key ("/index.html", "/assets/x.js"); never outside.
std::optional<FrontEndFile> read_ui_file(const fs::path& root, std::string_view key) {
  std::string rel(key);
  while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
  if (rel.empty() || rel.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  fs::path file = fs::weakly_canonical(root / rel, ec);
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  auto rb = base.begin();
  auto fb = file.begin();
  for (; rb != base.end(); ++rb, ++fb) {
    if (fb == file.end() || *fb != *rb) return std::nullopt;
  }
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto bytes = quip::read_file(file);
  if (!bytes.ok()) return std::nullopt;
  return FrontEndFile{std::move(bytes).value(), content_type_for(file), ""};
}

int usage() {
  std::fprintf(stderr, "usage: quipstack-test-server --data <folder> [--ui <folder>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data, ui = fs::path(QUIP_SOURCE_DIR) / "ui" / "dist";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (a == "--ui" && i + 1 < argc) {
      ui = argv[++i];
    } else {
      return usage();
    }
  }
  if (data.empty()) return usage();
  std::error_code ec;
  data = fs::absolute(data, ec);

  // Signals are taken by one waiting thread, so every other thread keeps them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto opened = quip::open_app_state(data);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  std::shared_ptr<quip::AppState> state = std::move(opened).value();

  FakePlatform platform(data);
  QueueMainThread main_thread;
  TaskRuntime runtime(main_thread);
  EventBus events;
  AppHandle app(platform, events, runtime);
  if (auto registered = register_managed_state(app, state); !registered.ok()) {
    std::fprintf(stderr, "%s\n", registered.error().c_str());
    return 1;
  }
  Dispatcher dispatcher(app);
  register_all(dispatcher);
  // Like the application: what an interrupted run left is removed off the main thread.
  runtime.blocking().post([state, started = quip::now_ms()] { quip::library::clean_leftovers(*state, started); });

  BridgeOptions options;
  options.lookup = [ui](std::string_view key) { return read_ui_file(ui, key); };
  options.asset_scope = {state->media_dir, state->thumbs_dir, state->work_dir};
  BridgeServer server(dispatcher, events, options);
  if (auto st = server.start(); !st.ok()) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  std::printf("QUIPSTACK_SERVER %s %s %s\n", server.base_url().c_str(), server.secret().c_str(),
              server.asset_secret().c_str());
  std::fflush(stdout);

  auto stop = std::make_shared<std::promise<void>>();
  auto stopped = stop->get_future();
  auto once = std::make_shared<std::once_flag>();
  auto finish = [stop, once] { std::call_once(*once, [&] { stop->set_value(); }); };
  std::thread([finish] {
    char buf[4096];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    finish();
  }).detach();
  std::thread([finish, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    finish();
  }).detach();
  stopped.wait();
  server.stop();
  return 0;
}
