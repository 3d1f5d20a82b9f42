// What hostile local clients cost the bridge's commands: 20 bootstraps (each on a connection of
// its own, as a page opening one) while another process holds 5,000 idle connections (each
// closed one opened again at once), 100 slow readers of a 30 MB asset (~150 KB/s each) and 100
// slow command bodies (a byte every 100 ms), against the same 20 calls with nothing else open.
// The two sides alternate; the loaded side's worst single call is printed against the goal of
// one second. Then the server's memory for ten heads that declare 200 MB bodies and send ten
// bytes.
//
//   bench_bridge_load [memes=1000] [rounds=5]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "platform/fake_platform.h"
#include "store/library.h"
#include "store/meme_queries.h"
#include "support/bench_library.h"
#include "support/proc_status.h"
#include "support/raw_client.h"
#include "support/timing.h"
#include "util/clock.h"

using namespace quip;
using namespace quip::app;
using quip::test::RawClient;
using quip::test::resident_bytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The hostile clients, on threads of their own, until stop().
class Load {
 public:
  // All connections are opened here, before either thread starts, so the vectors never change size
  // while the threads use them. Afterwards the flood thread alone touches idle_ and the pace
  // thread alone touches readers_ and bodies_, which is why only done_ is atomic and no lock is
  // needed.
  Load(BridgeServer& server, const fs::path& asset) {
    const int port = server.port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (int i = 0; i < 5000; ++i) idle_.emplace_back(port);
    const std::string get = "GET /asset/" + server.asset_secret() + "/" +
                            httplib::detail::encode_query_param(asset.string()) + " HTTP/1.1\r\n" + host + "\r\n";
    // Declares 100,000 body bytes but sends one. At a byte every 100 ms the remaining 99,999 would
    // take nearly three hours, so these bodies stay unfinished for as long as the load exists.
    const std::string post = "POST /cmd/set_setting HTTP/1.1\r\n" + host + "x-quipstack-secret: " + server.secret() +
                             "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{";
    for (int i = 0; i < 100; ++i) {
      readers_.emplace_back(port, 16 * 1024);
      readers_.back().send(get);
      bodies_.emplace_back(port);
      bodies_.back().send(post);
    }
    flood_ = std::thread([this, port] {
      std::vector<pollfd> fds;
      char buf[4096];
      while (!done_.load()) {
        fds.clear();
        // The list is rebuilt on each pass because a reopened connection may have a different
        // descriptor. Entry i always belongs to idle_[i], which the loop below relies on.
        for (const RawClient& c : idle_) fds.push_back({c.fd(), POLLIN, 0});
        // The 20 ms timeout bounds how long a quiet pass can delay noticing done_. A timeout (0)
        // and an error (-1) both go back to that check.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (size_t i = 0; i < idle_.size(); ++i) {
          // No event, or bytes that could be read, leaves the connection in place. An event with
          // nothing to read is taken as closed, and the slot gets a new connection, which keeps
          // the count at 5,000.
          if (!fds[i].revents || idle_[i].read_now(sizeof buf) > 0) continue;
          idle_[i] = RawClient(port);
        }
      }
    });
    pace_ = std::thread([this] {
      while (!done_.load()) {
        // At most 15,000 bytes ten times a second is about 150 KB/s, so the 30 MiB asset
        // (31,457,280 bytes) lasts a reader roughly 210 seconds.
        for (RawClient& c : readers_) (void)c.read_now(15000);
        for (RawClient& c : bodies_) (void)c.send(" ");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood under way
  }
  ~Load() {
    // The flag must be set before the joins, since both loops run until they see it. The joins
    // must finish before the members go, because the threads use the vectors and destroying a
    // joinable std::thread ends the program.
    done_ = true;
    flood_.join();
    pace_.join();
  }

 private:
  std::vector<RawClient> idle_, readers_, bodies_;
  std::atomic<bool> done_{false};
  std::thread flood_, pace_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int memes = argc > 1 ? std::atoi(argv[1]) : 1000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/quip-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path root = tmpl;
  auto opened = open_app_state(root / "data");
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  auto state = std::move(opened).value();
  {
    auto lock = state->db->lock();
    // One transaction for all the rows spares a commit for each insert, and the lock is held until
    // the commit is done.
    auto tx = Transaction::begin(*state->db);
    if (!tx.ok()) return 1;
    for (int i = 0; i < memes; ++i) {
      if (!insert_meme_row(*state->db, bench::numbered_meme(i)).ok()) return 1;
    }
    if (!tx->commit().ok()) return 1;
  }
  // Placed in the media folder because that is the only folder given to the server as its asset
  // scope below.
  fs::path asset = state->media_dir / "big.bin";
  {
    // The inner block closes the stream, so all 30 MiB are flushed before a reader asks for the
    // file.
    std::ofstream out(asset, std::ios::binary);
    out << std::string(30u << 20, 'm');
  }
  FakePlatform platform(root / "data");
  QueueMainThread main_thread;
  TaskRuntime runtime(main_thread);
  EventBus events;
  AppHandle app(platform, events, runtime);
  app.manage(state);
  Dispatcher dispatcher(app);
  register_memes_commands(dispatcher);
  BridgeOptions options;
  options.asset_scope = {state->media_dir};
  BridgeServer server(dispatcher, events, options);
  if (!server.start().ok()) return 1;
  // Zeroed first, so a failing getrlimit leaves the limit at 0 and the check below stops the run.
  rlimit rl{};
  ::getrlimit(RLIMIT_NOFILE, &rl);
  if (rl.rlim_cur < 7000) {
    std::fprintf(stderr, "this process may open only %llu files; 7,000 are needed\n",
                 static_cast<unsigned long long>(rl.rlim_cur));
    return 1;
  }
  httplib::Headers secret = {{"x-quipstack-secret", server.secret()}};
  bool failed = false;
  double worst = 0;
  auto calls = [&](bool loaded) {
    for (int i = 0; i < 20; ++i) {
      httplib::Client client("127.0.0.1", server.port());  // a connection of its own
      client.set_read_timeout(60, 0);
      // httplib connects on the first request, not in the constructor, so the time includes
      // opening the connection.
      auto t = Clock::now();
      auto r = client.Post("/cmd/bootstrap", secret, "{}", "application/json");
      double s = std::chrono::duration<double>(Clock::now() - t).count();
      if (!r || r->status != 200) failed = true;
      if (loaded) worst = std::max(worst, s);
    }
  };
  std::unique_ptr<Load> load;
  // The second lambda of each side prepares it: the loaded side builds the hostile clients, the
  // other tears them down, so they exist only around the loaded calls.
  const auto c = bench::alternate(
      rounds, {[&] { calls(true); }, [&] { load = std::make_unique<Load>(server, asset); }},
      {[&] { calls(false); }, [&] { load.reset(); }});
  // Drops the load if the last run left it up, so that its connections do not blur the memory
  // figures below. On an empty pointer this does nothing.
  load.reset();
  if (failed) std::fprintf(stderr, "some calls failed\n");
  bench::report("20 bootstraps of " + bench::grouped(memes) +
                    " memes, 5,000 idle connections, 100 slow readers and 100 slow bodies open",
                c, "the same with nothing else open");
  std::printf("worst single call under that load: %.1f ms (goal <= 1000 ms) %s\n", worst * 1000,
              worst <= 1.0 ? "met" : "MISSED");

  // Ten heads declaring 200 MB each, with ten bytes sent.
  size_t before = resident_bytes();
  // Kept in a vector so the connections are still open when memory is read the second time.
  std::vector<RawClient> declared;
  for (int i = 0; i < 10; ++i) {
    declared.emplace_back(server.port());
    declared.back().send("POST /cmd/ingest_bytes HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                         "\r\nx-quipstack-secret: " + server.secret() +
                         "\r\nContent-Type: application/octet-stream\r\nContent-Length: 200000000\r\n\r\n"
                         "0123456789");
  }
  // Gives the server time to read the heads and react to the declared lengths.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  size_t after = resident_bytes();
  // The sizes are unsigned, so a drop, say from 60 MB to 58 MB, would wrap to a huge number. It is
  // printed as 0 instead.
  std::printf("memory for 10 bodies declaring 200 MB with 10 bytes sent: %.1f MB more resident (2,000 MB if sized "
              "by their heads)\n",
              (after > before ? after - before : 0) / 1e6);
  declared.clear();
  server.stop();
  std::error_code ec;
  fs::remove_all(root, ec);
  // Only failed calls change the exit code. A missed one-second goal is just printed.
  return failed ? 1 : 0;
}
