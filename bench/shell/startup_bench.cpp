// Time from process start to the library window's first paint of a library of 10,000 memes (the
// page reports it through the start-up trace), against a bare web view started as a process of
// its own loading a static page, the two alternating in the same run. Prints the minimum and
// median of each, their ratio, and the start-up trace of the last run.
//
// Runs under its own Xvfb, openbox and D-Bus session: bench_shell_startup [runs] [memes=10000]
// (bench_shell_startup --bare-view <url> is the bare web view's own process.)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/meme_queries.h"
#include "support/library_fixture.h"
#include "util/uuid.h"
#include "x_session.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> lines_with(const std::string& path, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool fill_library(quip::test::TempLibrary& lib, int count) {
  quip::Db& db = lib.db();
  quip::DbLock lock(db);
  auto tx = quip::Transaction::begin(db);
  if (!tx.ok()) return false;
  for (int i = 0; i < count; ++i) {
    quip::NewMemeRow row;
    row.id = quip::new_uuid();
    char sha[65];
    std::snprintf(sha, sizeof sha, "%064x", i + 1);
    row.sha256 = sha;
    row.kind = "image";
    row.mime = "image/png";
    row.ext = "png";
    row.bytes = 1000 + i;
    row.width = 500;
    row.height = 400;
    row.title = "Meme number " + std::to_string(i);
    row.slug = "meme-number-" + std::to_string(i);
    row.created_at = 1700000000000 + i;
    if (!quip::insert_meme_row(db, row).ok()) return false;
  }
  return tx->commit().ok();
}

// The bare web view's process: a window with a web view loading `url`; prints "loaded" when the
// load has finished.
int bare_view_main(int argc, char** argv, const std::string& url) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_window_set_default_size(GTK_WINDOW(win), 1240, 820);
  bool done = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                   }),
                   &done);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  quip::test::wait_for([&] { return done; }, 60s);
  std::printf(done ? "loaded\n" : "not loaded\n");
  std::fflush(stdout);
  return done ? 0 : 1;
}

// Milliseconds from starting `argv` until its output file has a line containing `marker`;
// -1 when it never does. The process is ended afterwards.
double time_to_line(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& out, const std::string& marker) {
  auto t0 = Clock::now();
  pid_t pid = quip::test::spawn(argv, env, out);
  auto found = [&] {
    for (const auto& l : lines_with(out, "")) {
      if (l.find(marker) != std::string::npos) return true;
    }
    return false;
  };
  bool ok = quip::test::wait_for(found, 120s, false);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  quip::test::stop_child(pid);
  return ok ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--bare-view") return bare_view_main(argc, argv, argv[2]);
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int memes = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10000;
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
  quip::test::XSession x;
  if (!x.ok()) {
    std::fprintf(stderr, "could not start Xvfb, openbox and D-Bus\n");
    return 1;
  }
  quip::test::TempLibrary lib;
  if (!fill_library(lib, memes)) {
    std::fprintf(stderr, "could not fill the library\n");
    return 1;
  }
  const auto root = lib.env().root();
  const std::string page = (root / "static.html").string();
  std::ofstream(page) << "<!doctype html><html><head><title>Static</title></head><body><h1>A static page</h1></body></html>\n";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<double> app_ms, bare_ms;
  std::string trace;
  // Alternating, so that drift in the machine's load falls on both alike; a first round of each
  // warms the disk cache and is not counted.
  for (int i = -1; i < runs; ++i) {
    std::string log = (root / ("run" + std::to_string(i) + ".log")).string();
    double a = time_to_line({QUIP_APP_EXE}, {"QUIPSTACK_TRACE_STARTUP=1"}, log, "main: library drawn");
    if (a < 0) {
      std::fprintf(stderr, "run %d: the library was never drawn (see %s)\n", i, log.c_str());
      return 1;
    }
    std::string bare_log = (root / ("bare" + std::to_string(i) + ".log")).string();
    double b = time_to_line({self, "--bare-view", "file://" + page}, {}, bare_log, "loaded");
    if (b < 0) {
      std::fprintf(stderr, "run %d: the bare web view never loaded its page\n", i);
      return 1;
    }
    if (i < 0) continue;
    app_ms.push_back(a);
    bare_ms.push_back(b);
    trace.clear();
    for (const auto& l : lines_with(log, "startup +")) trace += "  " + l + "\n";
  }
  const double a = median(app_ms), b = median(bare_ms);
  const double a_min = *std::min_element(app_ms.begin(), app_ms.end());
  const double b_min = *std::min_element(bare_ms.begin(), bare_ms.end());
  std::printf("start-up trace of the last run:\n%s", trace.c_str());
  std::printf("process start to library drawn (%d memes): min %.0f ms, median %.0f ms\n", memes, a_min, a);
  std::printf("bare web view process loading a static page:   min %.0f ms, median %.0f ms\n", b_min, b);
  std::printf("ratio (median): %.2f  (min): %.2f\n", b > 0 ? a / b : 0.0, b_min > 0 ? a_min / b_min : 0.0);
  std::fflush(stdout);
  return 0;
}
