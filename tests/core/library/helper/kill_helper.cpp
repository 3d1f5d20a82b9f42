// Test helper: runs one backup, restore or move on a library and kills itself with SIGKILL at
// the chosen progress report (its done value), so tests can check what an interrupted
// operation leaves behind. Usage:
//   library_kill_helper backup|restore|move <app data folder> <argument> <kill at done, 0: never>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/backup.h"
#include "library/move.h"
#include "library/restore.h"
#include "store/library.h"
#include "util/clock.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s backup|restore|move <app data> <arg> <kill at>\n", argv[0]);
    return 2;
  }
  const std::string op = argv[1];
  const std::filesystem::path app_data = argv[2];
  const std::filesystem::path arg = argv[3];
  const unsigned long long kill_at = std::strtoull(argv[4], nullptr, 10);
  auto state = quip::open_app_state(app_data);
  if (!state.ok()) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return 3;
  }
  auto& s = **state;
  // No throttle between reports: every progress point is a chance to die.
  quip::ProgressThrottle progress(
      [&](uint64_t done, uint64_t) {
        if (kill_at != 0 && done >= kill_at) ::raise(SIGKILL);
      },
      [] {
        static int64_t t = 0;
        return t += 1000;
      });
  std::string outcome;
  if (op == "backup") {
    auto r = quip::library::write_backup(*s.db, s.library_dir, arg, progress);
    outcome = r.ok() ? "ok" : r.error();
  } else if (op == "restore") {
    auto r = quip::library::restore_library(arg, s.library_dir, s.default_library_dir, progress,
                                            quip::now_ms());
    outcome = r.ok() ? "ok" : r.error();
  } else if (op == "move") {
    auto r = quip::library::move_library(arg, s.library_dir, s.default_library_dir, *s.db, progress);
    outcome = r.ok() ? "ok" : r.error();
  } else {
    return 2;
  }
  std::printf("%s\n", outcome.c_str());
  return outcome == "ok" ? 0 : 1;
}
