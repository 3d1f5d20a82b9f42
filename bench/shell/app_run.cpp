#include "shell/app_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "linux/tools/x_session/x_session.h"
#include "store/db.h"
#include "store/library.h"
#include "store/settings.h"
#include "support/bench_library.h"

namespace fs = std::filesystem;

namespace quip::bench {

std::vector<std::string> lines_with(const std::string& path, const std::string& part) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

namespace {

// Whether a process of the group `pgid` still runs: one that has ended but not yet been reaped
// (its new parent may never reap it) does not count.
bool group_runs(int pgid) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == pgid && state != 'Z') return true;
  }
  return false;
}

}  // namespace

void end_app(int pid) {
  using Clock = std::chrono::steady_clock;
  quip::test::stop_child(pid);
  const auto ended = Clock::now();
  const auto group_gone = [&] { return !group_runs(pid); };
  while (!group_gone() && Clock::now() - ended < std::chrono::seconds(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!group_gone()) {
    kill(-pid, SIGKILL);
    const auto killed = Clock::now();
    while (!group_gone() && Clock::now() - killed < std::chrono::seconds(5)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> isolated_env(const fs::path& root) {
  std::vector<std::string> env;
  const std::pair<const char*, const char*> vars[] = {{"HOME", "home"}, {"XDG_DATA_HOME", "data"},
                                                      {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                                                      {"XDG_RUNTIME_DIR", "run"}};
  for (auto [name, sub] : vars) {
    const fs::path p = root / sub;
    fs::create_directories(p);
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
    env.push_back(std::string(name) + "=" + p.string());
  }
  return env;
}

namespace {

bool fill_fresh(const fs::path& app_data, int count) {
  auto state = quip::open_app_state(app_data);
  if (!state.ok()) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return false;
  }
  quip::Db& db = *(*state)->db;
  fill_tagged_library(db, count);
  // Someone with this many memes has long finished the first-run welcome.
  quip::DbLock lock(db);
  return quip::put_setting(db, "onboarded", "true").ok();
}

// Where filled libraries are kept between runs, or empty when every run fills its own.
fs::path fixtures_dir() {
  const char* set = std::getenv("QUIPSTACK_BENCH_FIXTURES");
  if (set && std::string(set) == "off") return {};
  return (set && *set) ? fs::path(set) : fs::path("/var/tmp/quipstack-bench-fixtures");
}

}  // namespace

// Filling a million memes takes many minutes, so a filled library is kept and copied: it is
// made under a temporary name and renamed once whole, which leaves no half-made library behind
// a run that was stopped, and two benchmarks filling the same size at once each keep theirs or
// find the other's.
bool fill_library(const fs::path& app_data, int count) {
  const fs::path kept_root = fixtures_dir();
  if (kept_root.empty()) return fill_fresh(app_data, count);
  const fs::path kept =
      kept_root / ("tagged-" + std::to_string(count) + "-shape" + std::to_string(kTaggedLibraryShape));
  std::error_code ec;
  if (!fs::is_directory(kept, ec)) {
    const fs::path making = kept_root / (kept.filename().string() + ".making-" + std::to_string(::getpid()));
    fs::remove_all(making, ec);
    if (!fill_fresh(making, count)) return false;
    fs::rename(making, kept, ec);
    if (ec && !fs::is_directory(kept)) {
      std::fprintf(stderr, "could not keep the filled library at %s: %s\n", kept.c_str(), ec.message().c_str());
      return fill_fresh(app_data, count);
    }
    fs::remove_all(making, ec);
  } else {
    // A library kept from an earlier build is brought up to this build's schema once, where it
    // is kept: upgraded in each copy, every run would time the upgrade that a person's library
    // makes once.
    auto upgraded = quip::open_app_state(kept);
    if (!upgraded.ok()) {
      std::fprintf(stderr, "could not open the kept library %s: %s\n", kept.c_str(), upgraded.error().c_str());
      return false;
    }
  }
  fs::create_directories(app_data, ec);
  fs::copy(kept, app_data, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "could not copy the kept library %s: %s\n", kept.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

int run_sizes(int argc, char** argv, int default_runs, const std::function<bool(int memes, int runs)>& measure) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_runs;
  const std::string list = argc > 2 ? argv[2] : "10000,100000,1000000";
  std::vector<int> sizes;
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    sizes.push_back(std::max(0, std::atoi(list.substr(at, comma - at).c_str())));
    at = comma + 1;
  }
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
  quip::test::XSession x;
  if (!x.ok()) {
    std::fprintf(stderr, "could not start Xvfb, openbox and D-Bus\n");
    return 1;
  }
  for (int memes : sizes) {
    if (!measure(memes, runs)) return 1;
  }
  return 0;
}

}  // namespace quip::bench
