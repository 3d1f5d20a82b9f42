// What the loopback bridge costs: bootstrap over a large library against the store's own
// load_memes, the round trip of a cheap command against a direct dispatcher call, a 50 MB
// raw body against a curl upload of the same bytes to a trivial server, and 100 concurrent
// clients (bootstraps of 10,000 memes and small ingests) against the same calls made directly,
// with and without 48 slow connections trickling their heads. The first three alternate with
// their baselines and print min, median and the ratio; the bootstrap's baseline writes the JSON
// too, as the answer holds it, and the answer is counted as it arrives, as the page's engine
// receives it, not gathered into one string.
//
//   bench_bridge [memes=100000] [concurrent calls=2000] [memes of the concurrent run=10000]
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "support/standin_server.h"
#include "image/image.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "platform/fake_platform.h"
#include "store/library.h"
#include "store/meme_queries.h"
#include "util/clock.h"
#include "util/uuid.h"
#include "store/records.h"
#include "support/timing.h"
#include "support/bench_library.h"
#include "support/counted_post.h"
#include "support/raw_client.h"


using namespace quip;
using namespace quip::app;
using quip::bench::numbered_meme;
using quip::test::RawClient;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void fill_library(AppState& state, int count) {
  auto lock = state.db->lock();
  auto tx = Transaction::begin(*state.db);
  if (!tx.ok()) std::abort();
  for (int i = 0; i < count; ++i) {
    NewMemeRow row = numbered_meme(i);
    row.source_url.reset();  // the answers this benchmark times carry no sources
    row.created_at = now_ms() - i;
    if (!insert_meme_row(*state.db, row).ok()) std::abort();
  }
  if (!tx->commit().ok()) std::abort();
}


struct LoadFigures {
  double per_second = 0, p50_ms = 0, p99_ms = 0;
};

LoadFigures figures(std::vector<double>& ms, double seconds) {
  std::sort(ms.begin(), ms.end());
  LoadFigures f;
  f.per_second = ms.size() / seconds;
  f.p50_ms = ms[ms.size() / 2];
  f.p99_ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  return f;
}

// `count` calls from 100 threads, one in ten a small ingest, the rest bootstraps; `one` makes a
// call (by index) and answers whether it succeeded.
template <class Call>
LoadFigures run_clients(int count, Call one) {
  const int clients = 100;
  std::vector<std::vector<double>> per(clients);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  auto t = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto state = one.make_client();
      for (int i = next++; i < count; i = next++) {
        auto s = Clock::now();
        if (!one(state, i)) failed = true;
        per[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
      }
    });
  }
  for (auto& th : threads) th.join();
  double seconds = seconds_since(t);
  if (failed) std::fprintf(stderr, "some calls failed\n");
  std::vector<double> all;
  for (auto& v : per) all.insert(all.end(), v.begin(), v.end());
  return figures(all, seconds);
}

std::string tiny_png(int i);

void concurrent_load(int requests, int library_memes) {
  char tmpl[] = "/tmp/quip-bench-load-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  fs::path root = tmpl;
  auto opened = open_app_state(root / "data");
  if (!opened.ok()) return;
  auto state = std::move(opened).value();
  fill_library(*state, library_memes);
  FakePlatform platform(root / "data");
  QueueMainThread main_thread;
  TaskRuntime runtime(main_thread);
  EventBus events;
  AppHandle app(platform, events, runtime);
  app.manage(state);
  Dispatcher dispatcher(app);
  register_memes_commands(dispatcher);
  BridgeServer server(dispatcher, events, {});
  if (!server.start().ok()) return;
  std::atomic<int> ingested{0};

  struct Direct {
    Dispatcher& d;
    std::atomic<int>& n;
    int make_client() { return 0; }
    bool operator()(int, int i) {
      CommandResult r = i % 10 == 0
                            ? d.call(CommandCall::with_bytes("ingest_bytes", tiny_png(1'000'000 + n++)))
                            : d.call(CommandCall::with_args("bootstrap", json::object()));
      return r.ok();
    }
  };
  struct Bridged {
    BridgeServer& s;
    std::atomic<int>& n;
    std::unique_ptr<httplib::Client> make_client() {
      auto c = std::make_unique<httplib::Client>("127.0.0.1", s.port());
      c->set_read_timeout(120, 0);
      c->set_keep_alive(true);
      return c;
    }
    bool operator()(std::unique_ptr<httplib::Client>& c, int i) {
      httplib::Headers h = {{"x-quipstack-secret", s.secret()}};
      auto r = i % 10 == 0 ? c->Post("/cmd/ingest_bytes", h, tiny_png(n++), "application/octet-stream")
                           : c->Post("/cmd/bootstrap", h, "{}", "application/json");
      return r && r->status == 200;
    }
  };

  // Three rounds, each side in turn, so that drift (the library grows by the ingests, the
  // machine's load changes) falls on all sides alike; the best and the median are printed.
  std::vector<LoadFigures> direct, bridged, hampered;
  for (int round = 0; round < 3; ++round) {
    direct.push_back(run_clients(requests, Direct{dispatcher, ingested}));
    bridged.push_back(run_clients(requests, Bridged{server, ingested}));
    // Fresh slow connections each round (the server ends a head that takes over 10 s), each
    // sending a byte every two seconds while the clients run.
    // Each sends its head a byte every two seconds and never finishes it.
    std::vector<RawClient> slow;
    for (int i = 0; i < 48; ++i) {
      slow.emplace_back(server.port());
      if (slow.back().ok()) slow.back().send("POST /cmd/bootstrap HTTP/1.1\r\n");
    }
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
      for (int tick = 1; trickling; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (tick % 20 == 0)
          for (RawClient& c : slow) c.send("x");
      }
    });
    hampered.push_back(run_clients(requests, Bridged{server, ingested}));
    trickling = false;
    trickler.join();
  }
  auto pick = [](std::vector<LoadFigures> v, bool best) {
    LoadFigures f;
    auto nth = [&](auto member, bool high_is_good) {
      std::vector<double> xs;
      for (auto& x : v) xs.push_back(x.*member);
      std::sort(xs.begin(), xs.end());
      if (!best) return xs[xs.size() / 2];
      return high_is_good ? xs.back() : xs.front();
    };
    f.per_second = nth(&LoadFigures::per_second, true);
    f.p50_ms = nth(&LoadFigures::p50_ms, false);
    f.p99_ms = nth(&LoadFigures::p99_ms, false);
    return f;
  };
  auto line = [](const char* what, const LoadFigures& f) {
    std::printf("  %-40s %8.0f calls/s  p50 %8.2f ms  p99 %8.2f ms\n", what, f.per_second, f.p50_ms, f.p99_ms);
  };
  std::printf("100 clients, %d calls (bootstrap of %d memes; one in ten a small ingest), 3 rounds:\n", requests,
              library_memes);
  for (bool best : {true, false}) {
    const char* tag = best ? "best" : "median";
    LoadFigures d = pick(direct, best), b = pick(bridged, best), h = pick(hampered, best);
    std::string name = std::string("direct dispatcher calls (") + tag + ")";
    line(name.c_str(), d);
    name = std::string("bridge (") + tag + ")";
    line(name.c_str(), b);
    name = std::string("bridge, 48 slow connections (") + tag + ")";
    line(name.c_str(), h);
    std::printf("  %s ratios: direct/bridge throughput %.2f, bridge/direct p99 %.2f; p99 with slow connections / without %.2f (goal <= 2)\n",
                tag, d.per_second / b.per_second, b.p99_ms / d.p99_ms, h.p99_ms / b.p99_ms);
  }
  server.stop();
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A small PNG whose pixels differ with `i`, so each ingest adds a meme.
std::string tiny_png(int i) {
  image::RgbaImage img;
  img.width = 2;
  img.height = 2;
  for (int p = 0; p < 4; ++p) {
    img.pixels.push_back(static_cast<char>(i & 0xff));
    img.pixels.push_back(static_cast<char>((i >> 8) & 0xff));
    img.pixels.push_back(static_cast<char>((i >> 16) & 0xff));
    img.pixels.push_back(static_cast<char>(255));
  }
  return image::encode_png(img).value();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int memes = argc > 1 ? std::atoi(argv[1]) : 100000;
  char tmpl[] = "/tmp/quip-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path root = tmpl;
  auto opened = open_app_state(root / "data");
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  auto state = std::move(opened).value();
  fill_library(*state, memes);

  FakePlatform platform(root / "data");
  QueueMainThread main_thread;
  TaskRuntime runtime(main_thread);
  EventBus events;
  AppHandle app(platform, events, runtime);
  app.manage(state);
  Dispatcher dispatcher(app);
  register_memes_commands(dispatcher);
  BridgeServer server(dispatcher, events, {});
  if (!server.start().ok()) return 1;
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(300, 0);
  client.set_write_timeout(300, 0);
  client.set_tcp_nodelay(true);
  httplib::Headers secret = {{"x-quipstack-secret", server.secret()}};

  // 1. bootstrap through the bridge against load_memes and its JSON, the work the answer holds.
  size_t answer_bytes = 0, json_bytes = 0;
  bool failed = false;
  const auto boot = bench::alternate(
      5,
      {[&] {
        const auto received = bench::post_counting(client, "/cmd/bootstrap", secret, "{}");
        if (!received) failed = true;
        else answer_bytes = *received;
      }},
      {[&] {
        auto lock = state->db->lock();
        auto all = load_memes(*state->db, state->media_dir);
        if (!all.ok() || static_cast<int>(all->size()) != memes) failed = true;
        else json_bytes = write_memes_json(*all).size();
      }});
  if (failed || json_bytes == 0) return 1;
  bench::report("bootstrap of " + bench::grouped(memes) + " memes through the bridge (" +
                    std::to_string(answer_bytes / 1000000) + " MB)",
                boot, "load_memes + write_memes_json", bench::Goal::time_at_most(1.3));

  // 2. round trips of a cheap command, 2,000 a run.
  const int calls = 2000;
  const auto trips = bench::alternate(
      3,
      {[&] {
        for (int i = 0; i < calls; ++i) {
          auto r = client.Post("/cmd/trigger_access", secret, "{\"ask\":false}", "application/json");
          if (!r || r->status != 200) failed = true;
        }
      }},
      {[&] {
        for (int i = 0; i < calls; ++i)
          if (!dispatcher.call(CommandCall::with_args("trigger_access", {{"ask", false}})).ok()) failed = true;
      }});
  if (failed) return 1;
  bench::report("2,000 round trips through the bridge", trips, "the same calls to the dispatcher");

  // 3. a 50 MB raw body, written to disk, against curl sending it to a server that drops it.
  std::string big(50u << 20, '\x5a');
  fs::path dest = root / "big.bin";
  httplib::Headers raw = secret;
  raw.emplace("x-path", dest.string());
  quip::test::StandInServer discard;
  discard.reply("POST /discard", 200, "", "text/plain");
  fs::path src = root / "src.bin";
  std::ofstream(src, std::ios::binary).write(big.data(), static_cast<std::streamsize>(big.size()));
  std::string cmd = "curl -s -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @" + src.string() +
                    " " + discard.url("/discard");
  bool curl_ok = true;
  const auto body = bench::alternate(
      3,
      {[&] {
         auto saved = client.Post("/cmd/save_bytes", raw, big, "application/octet-stream");
         if (!saved || saved->status != 200) failed = true;
       },
       [&] { fs::remove(dest); }},
      {[&] { curl_ok = curl_ok && std::system(cmd.c_str()) == 0; }});
  if (failed) return 1;
  bench::report(curl_ok ? "a 50 MB body through the bridge" : "a 50 MB body through the bridge (curl failed)",
                body, "curl to a discarding server");
  server.stop();
  std::error_code ec;
  fs::remove_all(root, ec);

  // 4. 100 concurrent clients, with and without slow connections.
  concurrent_load(argc > 2 ? std::atoi(argv[2]) : 2000, argc > 3 ? std::atoi(argv[3]) : 10000);
  return 0;
}
