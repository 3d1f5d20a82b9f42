// What the loopback bridge costs: bootstrap over a large library against the store's own
// load_memes, the round trip of a cheap command against a direct dispatcher call, and a 50 MB
// raw body against a curl upload of the same bytes to a trivial server. Prints each measurement
// and its ratio to the baseline measured in the same run.
//
//   bench_bridge [memes=100000]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "dispatch/dispatcher.h"
#include "platform/fake_platform.h"
#include "store/library.h"
#include "store/meme_queries.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace quip::app {
void register_base_commands(Dispatcher& dispatcher);
}

using namespace quip;
using namespace quip::app;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void fill_library(AppState& state, int count) {
  auto lock = state.db->lock();
  auto tx = Transaction::begin(*state.db);
  if (!tx.ok()) std::abort();
  for (int i = 0; i < count; ++i) {
    NewMemeRow row;
    row.id = new_uuid();
    char digest[65];
    std::snprintf(digest, sizeof digest, "%064x", i);
    row.sha256 = digest;
    row.kind = "image";
    row.mime = "image/png";
    row.ext = "png";
    row.bytes = 1000 + i;
    row.width = 640;
    row.height = 480;
    row.title = "Meme number " + std::to_string(i);
    row.slug = "meme-number-" + std::to_string(i);
    row.created_at = now_ms() - i;
    if (!insert_meme_row(*state.db, row).ok()) std::abort();
  }
  if (!tx->commit().ok()) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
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
  register_base_commands(dispatcher);
  BridgeServer server(dispatcher, events, {});
  if (!server.start().ok()) return 1;
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(300, 0);
  client.set_write_timeout(300, 0);
  client.set_tcp_nodelay(true);
  httplib::Headers secret = {{"x-quipstack-secret", server.secret()}};

  // 1. bootstrap through the bridge against load_memes alone.
  auto t = Clock::now();
  {
    auto lock = state->db->lock();
    auto all = load_memes(*state->db, state->media_dir);
    if (!all.ok() || static_cast<int>(all->size()) != memes) return 1;
  }
  double store_s = seconds_since(t);
  t = Clock::now();
  auto boot = client.Post("/cmd/bootstrap", secret, "{}", "application/json");
  double bridge_s = seconds_since(t);
  if (!boot || boot->status != 200) return 1;
  std::printf("bootstrap %d memes: bridge %.3f s, %.1f MB; load_memes %.3f s; ratio %.2f\n", memes, bridge_s,
              boot->body.size() / 1e6, store_s, bridge_s / store_s);

  // 2. round trips of a cheap command.
  const int calls = 2000;
  t = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!dispatcher.call(CommandCall::with_args("trigger_access", {{"ask", false}})).ok()) return 1;
  }
  double direct = calls / seconds_since(t);
  t = Clock::now();
  for (int i = 0; i < calls; ++i) {
    auto r = client.Post("/cmd/trigger_access", secret, "{\"ask\":false}", "application/json");
    if (!r || r->status != 200) return 1;
  }
  double bridged = calls / seconds_since(t);
  std::printf("round trip: bridge %.0f calls/s; direct dispatcher %.0f calls/s; ratio %.2f\n", bridged, direct,
              direct / bridged);

  // 3. a 50 MB raw body.
  std::string big(50u << 20, '\x5a');
  fs::path dest = root / "big.bin";
  httplib::Headers raw = secret;
  raw.emplace("x-path", dest.string());
  t = Clock::now();
  auto saved = client.Post("/cmd/save_bytes", raw, big, "application/octet-stream");
  double bridge_mbs = 50.0 / seconds_since(t);
  if (!saved || saved->status != 200) return 1;

  httplib::Server discard;
  discard.Post("/discard", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  int port = discard.bind_to_any_port("127.0.0.1");
  std::thread th([&] { discard.listen_after_bind(); });
  fs::path src = root / "src.bin";
  std::ofstream(src, std::ios::binary).write(big.data(), static_cast<std::streamsize>(big.size()));
  std::string cmd = "curl -s -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @" + src.string() +
                    " http://127.0.0.1:" + std::to_string(port) + "/discard";
  t = Clock::now();
  int rc = std::system(cmd.c_str());
  double curl_mbs = 50.0 / seconds_since(t);
  discard.stop();
  th.join();
  if (rc == 0) {
    std::printf("50 MB body: bridge %.0f MB/s (written to disk); curl to a discarding server %.0f MB/s; ratio %.2f\n",
                bridge_mbs, curl_mbs, curl_mbs / bridge_mbs);
  } else {
    std::printf("50 MB body: bridge %.0f MB/s (curl baseline unavailable)\n", bridge_mbs);
  }
  server.stop();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
