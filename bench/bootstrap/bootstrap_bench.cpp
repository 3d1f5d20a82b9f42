// The window's bootstrap over libraries of 10,000 and 100,000 memes (5 tags each, one and a half
// binder memberships each): load_memes, load_memes with its JSON written (the baseline), and the
// `bootstrap` command through the loopback bridge as the page calls it (the list in columns, its
// headers, the engine's Accept-Encoding, the bytes counted as they arrive) and, for comparison,
// with the list as records (no `form`), each timed several times in alternation; prints min and
// median, the bridge's ratio to the baseline (goal <= 1.3) and how load_memes and the bridge
// grow for ten times the library (linear = 10). Also the reload after one meme's edit, asked
// with the version the page holds (`since`), against the whole answer.
//
//   bench_bootstrap [small=10000] [large=100000] [rounds=5]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "platform/fake_platform.h"
#include "store/change_log.h"
#include "store/library.h"
#include "store/meme_queries.h"
#include "store/records.h"
#include "util/uuid.h"
#include "support/bench_library.h"
#include "support/counted_post.h"


using namespace quip;
using namespace quip::app;
using quip::bench::numbered_meme;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

double seconds(const std::function<void()>& fn) {
  auto t = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Figures {
  std::vector<double> runs;
  double min() const { return *std::min_element(runs.begin(), runs.end()); }
  double median() const {
    auto v = runs;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

struct Sizes {
  Figures load, baseline, bridge, bridge_list, changes;
  size_t bytes = 0, answer_bytes = 0, list_answer_bytes = 0, changes_bytes = 0;
};

Sizes measure(int memes, int rounds) {
  char tmpl[] = "/tmp/quip-bench-boot-XXXXXX";
  if (!mkdtemp(tmpl)) fail("no scratch folder");
  const fs::path root = tmpl;
  Sizes out;
  {
    auto opened = open_app_state(root / "data");
    if (!opened.ok()) fail(opened.error());
    auto state = std::move(opened).value();
    bench::fill_tagged_library(*state->db, memes);

    FakePlatform platform(root / "data");
    QueueMainThread main_thread;
    TaskRuntime runtime(main_thread);
    EventBus events;
    AppHandle app(platform, events, runtime);
    app.manage(state);
    Dispatcher dispatcher(app);
    register_memes_commands(dispatcher);
    BridgeServer server(dispatcher, events, {});
    if (!server.start().ok()) fail("the bridge did not start");
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(300, 0);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as the engine does: no 40 ms wait for the ACK of the head
    // What the library window sends (WebKitGTK adds its Accept-Encoding).
    const httplib::Headers headers = {{"x-quipstack-secret", server.secret()},
                                      {"x-quipstack-window", "main"},
                                      {"Accept-Encoding", "gzip, deflate"}};

    auto load = [&] {
      auto lock = state->db->lock();
      auto all = load_memes(*state->db, state->media_dir);
      if (!all.ok() || static_cast<int>(all->size()) != memes) fail("load_memes");
    };
    auto baseline = [&] {
      auto lock = state->db->lock();
      auto all = load_memes(*state->db, state->media_dir);
      if (!all.ok()) fail("load_memes");
      out.bytes = write_memes_json(*all).size();
    };
    auto bridged_as = [&](const char* body, size_t& bytes) {
      const auto received = bench::post_counting(client, "/cmd/bootstrap", headers, body);
      if (!received || *received < static_cast<size_t>(memes) * 64) fail("bootstrap through the bridge");
      bytes = *received;
    };
    auto bridged = [&] { bridged_as(R"({"form":"columns"})", out.answer_bytes); };
    // The reload after one meme's title was edited, asked with the version the page holds.
    std::string held_version;
    int edits = 0;
    auto edit_one = [&] {
      auto lock = state->db->lock();
      auto v = current_version(*state->db);
      if (!v.ok()) fail(v.error());
      held_version = *v;
      auto st = state->db->prepare("UPDATE memes SET title = ?1 WHERE rowid = ?2");
      if (!st.ok()) fail(st.error());
      ++edits;
      st->bind(1, "Edited " + std::to_string(edits)).bind(2, int64_t{1 + edits % memes});
      if (!st->run().ok()) fail("edit");
    };
    auto changes = [&] {
      const std::string body = R"({"form":"columns","since":")" + held_version + "\"}";
      const auto received = bench::post_counting(client, "/cmd/bootstrap", headers, body);
      if (!received || *received > 64 * 1024) fail("bootstrap with since answered the whole library");
      out.changes_bytes = *received;
    };
    auto bridged_list = [&] { bridged_as("{}", out.list_answer_bytes); };
    baseline();
    bridged();  // warms the connection and the statement cache alike
    for (int i = 0; i < rounds; ++i) {
      out.load.runs.push_back(seconds(load));
      out.baseline.runs.push_back(seconds(baseline));
      out.bridge.runs.push_back(seconds(bridged));
      out.bridge_list.runs.push_back(seconds(bridged_list));
      edit_one();
      out.changes.runs.push_back(seconds(changes));
    }
    server.stop();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return out;
}

void print(const char* what, const Figures& f) {
  std::printf("  %-44s min %8.1f ms  median %8.1f ms\n", what, f.min() * 1e3, f.median() * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int small = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::vector<std::pair<int, Sizes>> all;
  for (int n : {small, large}) {
    Sizes s = measure(n, rounds);
    std::printf("%d memes (%.1f MB of meme JSON), %d rounds:\n", n, s.bytes / 1e6, rounds);
    print("load_memes", s.load);
    print("load_memes + write_memes_json (baseline)", s.baseline);
    print("bootstrap through the bridge (columns)", s.bridge);
    print("bootstrap through the bridge (list)", s.bridge_list);
    print("reload after one edit (changes since)", s.changes);
    std::printf("  answers: %.1f MB in columns, %.1f MB as a list, %zu bytes of changes\n", s.answer_bytes / 1e6,
                s.list_answer_bytes / 1e6, s.changes_bytes);
    std::printf("  reload after one edit against the whole answer: median %.4f, min %.4f\n",
                s.changes.median() / s.bridge.median(), s.changes.min() / s.bridge.min());
    std::printf("  bootstrap ratio to the baseline: median %.2f, min %.2f (goal <= 1.3); as a list: median %.2f, min %.2f\n",
                s.bridge.median() / s.baseline.median(), s.bridge.min() / s.baseline.min(),
                s.bridge_list.median() / s.baseline.median(), s.bridge_list.min() / s.baseline.min());
    all.emplace_back(n, std::move(s));
  }
  const double scale = static_cast<double>(large) / small;
  auto growth = [&](const char* what, Figures Sizes::*f) {
    std::printf("growth for %.0fx the memes, %s: median %.1f, min %.1f (linear = %.0f)\n", scale, what,
                (all[1].second.*f).median() / (all[0].second.*f).median(),
                (all[1].second.*f).min() / (all[0].second.*f).min(), scale);
  };
  growth("load_memes", &Sizes::load);
  growth("baseline", &Sizes::baseline);
  growth("bootstrap through the bridge (columns)", &Sizes::bridge);
  growth("bootstrap through the bridge (list)", &Sizes::bridge_list);
  growth("reload after one edit", &Sizes::changes);
  return 0;
}
