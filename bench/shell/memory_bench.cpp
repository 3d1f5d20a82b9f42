// Resident memory of each of the application's processes with libraries of 10,000, 100,000 and
// 1,000,000 memes (5 tags and 1.5 memberships a meme), against the same application with an
// empty library, the runs alternating in the same run. Each run waits until the library window
// holds its whole library (and, where the picker's page loads, until that page has the whole
// library: the one the library window's page lends it, or where that page cannot, its own),
// then until the processes' memory has settled (the search index is built in idle time
// after the first frame), and reads VmRSS and VmHWM (the peak) of the application's process and
// of each process it started from /proc.
//
// Both windows' pages run in one web process, so the pages are told apart by two kinds of run:
// with the picker's page held back until the picker is shown (QUIPSTACK_HOLD_PICKER, never here)
// the web process holds the library window's page alone; with it loaded, both. The library
// window's page costs (held - empty held) / memes a meme, the picker's page what loading it
// adds beyond what it adds to an empty library. The library window's page is held to at most
// 1 KB a meme.
//
// Runs under its own Xvfb, openbox and D-Bus session (bench/shell/app_run.h):
//   bench_shell_memory [runs=3] [sizes=10000,100000,1000000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/tools/x_session/x_session.h"
#include "shell/app_run.h"
#include "store/library.h"
#include "support/proc_status.h"
#include "support/scratch.h"
#include "support/timing.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using quip::test::status_kb;

namespace {

constexpr double kGoalKbPerMeme = 1.0;

struct Proc {
  int pid = 0;
  int ppid = 0;
  unsigned long long start = 0;  // clock ticks after boot
  std::string comm;
};

// /proc/<pid>/stat: the command's name is in parentheses and may hold spaces, so the fields are
// counted from its closing one.
bool read_stat(int pid, Proc& p) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  if (!std::getline(in, s)) return false;
  const size_t open = s.find('('), close = s.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  p.pid = pid;
  p.comm = s.substr(open + 1, close - open - 1);
  std::istringstream rest(s.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; rest >> x;) f.push_back(x);
  // After the name: state(3) ppid(4) ... starttime(22).
  if (f.size() < 20) return false;
  p.ppid = std::atoi(f[1].c_str());
  p.start = std::stoull(f[19]);
  return true;
}

// `root` and every process below it, in the order they started.
std::vector<Proc> process_tree(int root) {
  std::vector<Proc> all;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    Proc p;
    if (read_stat(std::atoi(name.c_str()), p)) all.push_back(p);
  }
  std::vector<Proc> tree;
  for (const Proc& p : all) {
    if (p.pid == root) tree.push_back(p);
  }
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const Proc& p : all) {
      if (p.ppid == tree[i].pid) tree.push_back(p);
    }
  }
  std::sort(tree.begin(), tree.end(), [](const Proc& a, const Proc& b) { return a.start != b.start ? a.start < b.start : a.pid < b.pid; });
  return tree;
}

// The application's processes by role, with their resident and peak memory in kB.
struct Reading {
  std::map<std::string, double> rss, peak;
};

const std::vector<std::string> kRoles = {"application (core and shell)", "web process (the pages)", "network process"};

Reading read_memory(int app) {
  Reading r;
  for (const Proc& p : process_tree(app)) {
    std::string role;
    if (p.pid == app) role = kRoles[0];
    // Every web process the application started: one while both pages share it.
    else if (p.comm.rfind("WebKitWebProces", 0) == 0) role = kRoles[1];
    else if (p.comm.rfind("WebKitNetworkPr", 0) == 0) role = kRoles[2];
    else continue;
    r.rss[role] += status_kb(p.pid, "VmRSS");
    r.peak[role] += status_kb(p.pid, "VmHWM");
  }
  return r;
}

double total(const Reading& r) {
  double t = 0;
  for (const auto& [role, kb] : r.rss) t += kb;
  return t;
}

// One run: the application started on the library under `root`, read once its windows hold
// their libraries and its memory has settled; false when it never got there.
bool run_once(std::vector<std::string> env, bool picker, const fs::path& root, Reading& out) {
  const std::string log = (root / "app.log").string();
  std::error_code ec;
  fs::remove(log, ec);
  if (!picker) env.push_back("QUIPSTACK_HOLD_PICKER=1");
  const pid_t pid = quip::test::spawn({QUIP_APP_EXE}, env, log);
  const auto has = [&](const char* step) { return !quip::bench::lines_with(log, step).empty(); };
  bool ok = quip::test::wait_for([&] {
    return has("main: library drawn") && has("main: library complete") && (!picker || has("picker: library shared") || has("picker: library complete"));
  }, 240s, false);
  if (ok) {
    // Settled: six readings half a second apart all within 1% of the first of them.
    std::vector<double> last;
    const auto deadline = Clock::now() + 90s;
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(500ms);
      last.push_back(total(read_memory(pid)));
      if (last.size() > 6) last.erase(last.begin());
      if (last.size() == 6 && std::all_of(last.begin(), last.end(), [&](double v) { return std::abs(v - last[0]) <= 0.01 * last[0]; })) break;
    }
    out = read_memory(pid);
  } else {
    std::fprintf(stderr, "the application never drew its library (log %s)\n", log.c_str());
  }
  quip::bench::end_app(pid);
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

struct Library {
  quip::bench::ScratchDir scratch;
  std::vector<std::string> env;
};

bool make_library(Library& lib, int memes) {
  lib.env = quip::bench::isolated_env(lib.scratch.path());
  lib.env.push_back("QUIPSTACK_TRACE_STARTUP=1");
  return quip::bench::fill_library(lib.scratch.path() / "data" / quip::kAppIdentifier, memes);
}

// The kinds of run, alternating: the library of `memes` and the empty one, each with the
// picker's page held back and loaded.
struct Kind {
  const char* name;
  bool full, picker;
};
constexpr Kind kKinds[] = {{"full, both pages", true, true}, {"empty, both pages", false, true},
                           {"full, library window alone", true, false}, {"empty, library window alone", false, false}};

using Samples = std::map<std::string, std::vector<double>>;

// One size: `runs` alternating rounds of each kind of run.
bool measure(int memes, int runs) {
  Library full, empty;
  if (!make_library(full, memes) || !make_library(empty, 0)) {
    std::fprintf(stderr, "could not fill the library\n");
    return false;
  }
  Samples rss[4], peak[4];
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 4; ++k) {
      Library& lib = kKinds[k].full ? full : empty;
      Reading r;
      if (!run_once(lib.env, kKinds[k].picker, lib.scratch.path(), r)) return false;
      for (const auto& [role, kb] : r.rss) rss[k][role].push_back(kb);
      for (const auto& [role, kb] : r.peak) peak[k][role].push_back(kb);
    }
  }
  const std::string n = quip::bench::grouped(memes);
  std::printf("%s memes, resident memory once the whole library is in and settled (%d runs of each kind, median (min)):\n",
              n.c_str(), runs);
  for (int k = 0; k < 4; ++k) {
    std::printf("  %s:\n", kKinds[k].name);
    for (const auto& role : kRoles) {
      if (!rss[k].count(role)) continue;
      std::printf("    %-30s %8.1f MB (%.1f), peak %8.1f MB\n", role.c_str(), median(rss[k][role]) / 1024,
                  minimum(rss[k][role]) / 1024, median(peak[k][role]) / 1024);
    }
  }
  if (memes > 0) {
    for (const auto& role : kRoles) {
      if (!rss[0].count(role) || !rss[1].count(role)) continue;
      std::printf("  %-30s %6.2f KB a meme over an empty library's (both pages)\n", role.c_str(),
                  (median(rss[0][role]) - median(rss[1][role])) / memes);
    }
  }
  const std::string web = kRoles[1];
  if (memes > 0 && rss[0].count(web) && rss[1].count(web) && rss[2].count(web) && rss[3].count(web)) {
    const auto m = [&](int k) { return median(rss[k][web]); };
    const auto lo = [&](int k) { return minimum(rss[k][web]); };
    const double picker_empty = m(1) - m(3);
    const double picker = ((m(0) - m(2)) - picker_empty) / memes;
    std::printf("picker's page at %s memes: %.2f KB a meme, %.1f MB on an empty library, in the library window's web process\n",
                n.c_str(), picker, picker_empty / 1024);
    const double per = (m(2) - m(3)) / memes;
    const double per_min = (lo(2) - lo(3)) / memes;
    std::printf("library window's page at %s memes: %.2f KB a meme over an empty library's; ratio %.2f (min %.2f) "
                "of the goal's %.0f KB a meme%s\n",
                n.c_str(), per, per / kGoalKbPerMeme, per_min / kGoalKbPerMeme, kGoalKbPerMeme,
                memes < 1000000 ? "" : per <= kGoalKbPerMeme ? ": met" : ": MISSED");
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return quip::bench::run_sizes(argc, argv, 3, measure);
}
