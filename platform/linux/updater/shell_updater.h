// The shell's `updater.*` operations and where the installed program lives.
//
// updater.check: reads /updates/latest.json under the QUIPSTACK_SERVICE_URL base and answers
// {version, currentVersion, date, body, rawJson} for a newer release, or null. The release found
// is remembered: updater.download_and_install takes no address from the page, only installs
// what the last check found, reporting `updater-progress` events ({event: "Started",
// contentLength} / {event: "Progress", chunkLength} / {event: "Finished"}). No check and no
// second install run while an install does. The key is the compiled-in one; while tests run
// (QUIP_TEST=1) QUIPSTACK_TEST_UPDATE_PUBKEY may name another.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "dispatch/events.h"
#include "dispatch/task_runtime.h"
#include "linux/window/app_windows.h"
#include "update/manifest.h"

namespace quip::shell {

class ShellUpdater {
 public:
  ShellUpdater(app::EventBus& events, app::TaskRuntime& runtime);

  // Takes "updater.check" and "updater.download_and_install"; false for any other operation.
  bool handle(ShellCall& call);

 private:
  void check(ShellCall call);
  void install(ShellCall call);

  app::EventBus& events_;
  app::TaskRuntime& runtime_;
  std::mutex mu_;
  std::optional<update::Release> offer_;
  bool checking_ = false;
  bool installing_ = false;
};

// <data folder>/app: the installed versions and the link `current`.
std::filesystem::path app_install_root();

// The program a restart, the desktop entry, the link schemes and the log-in entry start: the
// installed version's when an update has been installed, else this executable.
std::string launch_executable();

}  // namespace quip::shell
