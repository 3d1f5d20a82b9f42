// Time from process start to the library window's first `bootstrap` answer with a library of
// 10,000 memes, against the time a bare web view takes to load a static page from the same
// loopback server in the same run. Prints both medians and their ratio.
//
// Runs under its own Xvfb, openbox and D-Bus session: bench_shell_startup [runs]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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

double bare_view_ms(const std::string& url) {
  auto t0 = Clock::now();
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
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  gtk_widget_destroy(win);
  return done ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
  quip::test::XSession x;
  if (!x.ok()) {
    std::fprintf(stderr, "could not start Xvfb, openbox and D-Bus\n");
    return 1;
  }
  quip::test::TempLibrary lib;
  if (!fill_library(lib, 10000)) {
    std::fprintf(stderr, "could not fill the library\n");
    return 1;
  }
  if (!gtk_init_check(&argc, &argv)) return 1;
  std::vector<double> app_ms, bare_ms;
  for (int i = 0; i < runs; ++i) {
    std::string log = (lib.env().root() / ("run" + std::to_string(i) + ".log")).string();
    auto t0 = Clock::now();
    pid_t app = quip::test::spawn({QUIP_APP_EXE}, {"QUIPSTACK_TEST_LOG=" + log});
    bool probed = quip::test::wait_for([&] { return !lines_with(log, "probe ").empty(); }, 120s, false);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    auto probe = lines_with(log, "probe ");
    if (!probed || probe[0].find("\"bootstrap\":200") == std::string::npos) {
      std::fprintf(stderr, "run %d: no bootstrap answer (%s)\n", i, probe.empty() ? "none" : probe[0].c_str());
      quip::test::stop_child(app);
      return 1;
    }
    app_ms.push_back(ms);
    std::istringstream ready(lines_with(log, "ready ").at(0).substr(6));
    std::string base;
    ready >> base;
    bare_ms.push_back(bare_view_ms(base + "/logo.svg"));
    quip::test::stop_child(app);
  }
  double a = median(app_ms), b = median(bare_ms);
  std::printf("startup to first bootstrap answer (10,000 memes): %.0f ms\n", a);
  std::printf("bare web view loading a static page:              %.0f ms\n", b);
  std::printf("ratio: %.2f\n", b > 0 ? a / b : 0.0);
  std::fflush(stdout);
  return 0;
}
