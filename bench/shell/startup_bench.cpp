// Time from process start to the library window's first paint of libraries of 10,000, 100,000
// and 1,000,000 memes with 5 tags and 1.5 memberships a meme (the page reports it through the
// start-up trace), against a bare web view started as a process of its own loading a static
// page, to that page's first paint, the two alternating in the same run. Then the time from
// process start until the whole library is searchable (the page has built its search index over
// every meme), against the core reading the same library with load_memes and writing its
// columns answer in this process, alternating with the runs. Prints per size the minimum and
// median of each, their ratios, and each one's start-up trace, every step's median over the runs
// (the bare view's with the same steps where it has them; the whole library's answer traced from
// its writing through its pieces, their joining and parsing, its table, records and drawing to
// the search index), so the two can be read side by side.
//
// Runs under its own Xvfb, openbox and D-Bus session:
//   bench_shell_startup [runs=5] [sizes=10000,100000,1000000]
// QUIP_BENCH_APP=<executable> times another build of the application in place of this one's,
// for comparing two builds against the same bare view (each round's two times are printed).
// (bench_shell_startup --bare-view <url> is the bare web view's own process.)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/config/startup_trace.h"
#include "linux/tools/x_session/x_session.h"
#include "shell/app_run.h"
#include "store/library.h"
#include "store/meme_columns.h"
#include "store/meme_queries.h"
#include "support/scratch.h"
#include "support/timing.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using quip::bench::fill_library;
using quip::bench::isolated_env;
using quip::bench::lines_with;
using quip::shell::trace_startup;

namespace {

// The bare web view's process: a window with a web view loading `url`, traced at the steps the
// application's start has too; prints "drawn" once the loaded page has been painted.
int bare_view_main(int argc, char** argv, const std::string& url) {
  trace_startup("main");
  if (!gtk_init_check(&argc, &argv)) return 1;
  trace_startup("gtk initialised");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  trace_startup("main web view made");
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_window_set_default_size(GTK_WINDOW(win), 1240, 820);
  gtk_widget_show(view);
  gtk_widget_realize(win);
  trace_startup("main window realised");
  int state = 0;  // 1 loaded, 2 timed and done
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_STARTED) trace_startup("main: load started");
                     if (e == WEBKIT_LOAD_COMMITTED) trace_startup("main: load committed");
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     trace_startup("main: load finished");
                     // Timed to the page's first paint, as the application's "library drawn" is:
                     // by the second animation frame after the load the first has been painted.
                     // The page's own clock gives the navigation's start.
                     webkit_web_view_call_async_javascript_function(
                         v,
                         "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                         "return performance.timeOrigin;",
                         -1, nullptr, nullptr, nullptr, nullptr,
                         +[](GObject* src, GAsyncResult* res, gpointer d) {
                           JSCValue* r = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
                           trace_startup("main: drawn");
                           std::printf("drawn\n");
                           std::fflush(stdout);
                           if (r) {
                             quip::shell::trace_startup_at("main: navigation started", jsc_value_to_double(r));
                             g_object_unref(r);
                           }
                           *static_cast<int*>(d) = 1;
                         },
                         d);
                   }),
                   &state);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show(win);
  trace_startup("main window made, its page loading");
  const auto deadline = Clock::now() + 60s;
  while (state == 0 && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  return state ? 0 : 1;
}

// Seconds from starting `argv` until its output file has a line containing `marker`; -1 when it
// never does. The process is ended afterwards, once the file also has a line containing `last`
// (the steps traced after the timed one; untimed, a few seconds at most).
double time_to_line(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& out, const std::string& marker, const std::string& last) {
  std::error_code ec;
  fs::remove(out, ec);
  const auto t0 = Clock::now();
  const pid_t pid = quip::test::spawn(argv, env, out);
  const bool ok = quip::test::wait_for([&] { return !lines_with(out, marker).empty(); }, 120s, false);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (ok) quip::test::wait_for([&] { return !lines_with(out, last).empty(); }, 120s, false);
  quip::bench::end_app(pid);
  return ok ? s : -1;
}

// The trace's time of `step` (ms since the process started) in the log at `path`; -1 without it.
double step_ms(const std::string& path, const std::string& step) {
  for (const auto& l : lines_with(path, "startup +")) {
    const std::string rest = l.substr(l.find("startup +") + 9);
    const size_t ms = rest.find(" ms ");
    if (ms != std::string::npos && rest.substr(ms + 4) == step) return std::atof(rest.substr(0, ms).c_str());
  }
  return -1;
}

// Seconds the core takes to read the library at `app_data` whole and write its memes in the
// columns form the page is sent: the work below the page's whole library, done in this process.
double core_columns_seconds(const fs::path& app_data) {
  auto state = quip::open_app_state(app_data);
  if (!state.ok()) return -1;
  quip::AppState& st = **state;
  const std::string media = st.media_dir.string();
  size_t bytes = 0;
  const double s = quip::bench::time_once([&] {
    auto lock = st.db->lock();
    auto memes = quip::load_memes(*st.db, st.media_dir);
    if (!memes.ok()) return;
    std::string out;
    quip::append_meme_columns(out, *memes, media);
    bytes = out.size();
  });
  return bytes > 0 ? s : -1;
}

// Each step's time in the start-up traces of several runs, in the order the steps first came,
// and for the steps of the page, the time since its navigation started (less noisy than the
// time since the process started, which carries every earlier step's spread).
class StepTimes {
 public:
  void add_run(const std::string& log) {
    std::vector<std::pair<std::string, double>> run;
    double navigation = -1;
    for (const auto& l : lines_with(log, "startup +")) {
      // "... startup +  151.3 ms main"
      const std::string rest = l.substr(l.find("startup +") + 9);
      const size_t ms = rest.find(" ms ");
      if (ms == std::string::npos) continue;
      run.emplace_back(rest.substr(ms + 4), std::atof(rest.substr(0, ms).c_str()));
      if (run.back().first == kNavigation) navigation = run.back().second;
    }
    for (const auto& [step, at] : run) {
      auto it = std::find_if(steps_.begin(), steps_.end(), [&](const Step& s) { return s.name == step; });
      if (it == steps_.end()) it = steps_.insert(steps_.end(), Step{step, {}, {}});
      it->at.push_back(at);
      if (navigation >= 0 && at >= navigation) it->after_navigation.push_back(at - navigation);
    }
  }
  // One line a step: its median over the runs that had it (and since the navigation).
  std::string medians() const {
    std::string out;
    for (const Step& s : steps_) {
      char line[256];
      if (s.after_navigation.size() == s.at.size() && s.name != kNavigation) {
        std::snprintf(line, sizeof line, "  + %7.1f ms (navigation + %5.1f ms) %s\n", median(s.at),
                      median(s.after_navigation), s.name.c_str());
      } else {
        std::snprintf(line, sizeof line, "  + %7.1f ms %s\n", median(s.at), s.name.c_str());
      }
      out += line;
    }
    return out;
  }

 private:
  static constexpr const char* kNavigation = "main: navigation started";
  struct Step {
    std::string name;
    std::vector<double> at, after_navigation;
  };
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::vector<Step> steps_;
};

// One size: a library of `memes`, then `runs` alternating rounds (after one uncounted round of
// each); false when either side never drew.
bool measure(int memes, int runs) {
  quip::bench::ScratchDir scratch;
  const fs::path root = scratch.path();
  std::vector<std::string> env = isolated_env(root);
  env.push_back("QUIPSTACK_TRACE_STARTUP=1");
  if (!fill_library(root / "data" / quip::kAppIdentifier, memes)) {
    std::fprintf(stderr, "could not fill the library\n");
    return false;
  }
  const std::string page = (root / "static.html").string();
  std::ofstream(page) << "<!doctype html><html><head><title>Static</title></head><body><h1>A static page</h1></body></html>\n";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const char* other_app = std::getenv("QUIP_BENCH_APP");
  const std::string app_exe = other_app && *other_app ? other_app : QUIP_APP_EXE;
  quip::bench::Compared c, whole;
  StepTimes app_steps, bare_steps;
  std::vector<double> holds_us;  // the longest main-loop hold of ours in each run, to the whole library
  std::string each_run;  // each counted round's two times, which went first marked: the spread behind the medians
  // Alternating, so that drift in the machine's load falls on both alike, and each going first
  // in every other round: what runs second starts as the first's processes have just ended. A
  // first round of each warms the disk cache and is not counted.
  for (int i = -1; i < runs; ++i) {
    const std::string log = (root / "app.log").string();
    const std::string bare_log = (root / "bare.log").string();
    // Timed to the first screen; traced on to the whole library searchable (and the longest
    // main-loop hold until the library was in).
    const auto app = [&] { return time_to_line({app_exe}, env, log, "main: library drawn", "main: search index built"); };
    const auto bare = [&] { return time_to_line({self, "--bare-view", "file://" + page}, env, bare_log, "drawn", "main: navigation started"); };
    double a = 0, b = 0;
    if (i % 2 == 0) {
      a = app();
      b = a < 0 ? 0 : bare();
    } else {
      b = bare();
      a = b < 0 ? 0 : app();
    }
    if (a < 0) {
      std::fprintf(stderr, "run %d: the library was never drawn\n", i);
      return false;
    }
    if (b < 0) {
      std::fprintf(stderr, "run %d: the bare web view never loaded its page\n", i);
      return false;
    }
    const double core = core_columns_seconds(root / "data" / quip::kAppIdentifier);
    if (core < 0) {
      std::fprintf(stderr, "run %d: the core could not read the library\n", i);
      return false;
    }
    if (i < 0) continue;
    const double searchable = step_ms(log, "main: search index built");
    if (searchable < 0) {
      std::fprintf(stderr, "run %d: the whole library never became searchable\n", i);
      return false;
    }
    whole.ours.seconds.push_back(searchable / 1e3);
    whole.baseline.seconds.push_back(core);
    c.ours.seconds.push_back(a);
    c.baseline.seconds.push_back(b);
    char round[96];
    std::snprintf(round, sizeof round, "  round %d: ours %.0f ms%s, bare view %.0f ms%s\n", i + 1, a * 1e3, i % 2 == 0 ? " (first)" : "",
                  b * 1e3, i % 2 == 0 ? "" : " (first)");
    each_run += round;
    app_steps.add_run(log);
    bare_steps.add_run(bare_log);
    for (const std::string& l : lines_with(log, "until the library was in")) holds_us.push_back(std::atof(l.substr(l.rfind(':') + 1).c_str()));
  }
  std::printf("%s memes: start-up trace, each step's median over the runs:\n%s", quip::bench::grouped(memes).c_str(),
              app_steps.medians().c_str());
  std::printf("the bare web view's trace, each step's median:\n%s", bare_steps.medians().c_str());
  std::printf("process start to first screen drawn, each round:\n%s", each_run.c_str());
  if (!holds_us.empty()) {
    std::sort(holds_us.begin(), holds_us.end());
    std::printf("longest main-loop hold of ours from the page's start until the whole library was in: median %.1f ms, min %.1f ms, max %.1f ms\n",
                holds_us[holds_us.size() / 2] / 1e3, holds_us.front() / 1e3, holds_us.back() / 1e3);
  }
  quip::bench::report("process start to library drawn (" + quip::bench::grouped(memes) + " memes)", c,
                      "bare web view process loading a static page",
                      quip::bench::Goal::time_at_most(memes >= 1'000'000 ? 2 : 1.5));
  // A small library's whole load is mostly the process's own start, which the core's read does
  // not have: the goal is for the size where the library's own work is most of it.
  quip::bench::report("process start to whole library searchable (" + quip::bench::grouped(memes) + " memes)", whole,
                      "load_memes and its columns answer in this process",
                      memes >= 1'000'000 ? quip::bench::Goal::time_at_most(2) : quip::bench::Goal::none());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--bare-view") return bare_view_main(argc, argv, argv[2]);
  return quip::bench::run_sizes(argc, argv, 5, measure);
}
