// Model download throughput from a local stand-in service: the verified download (hashing and
// writing each chunk as it arrives) against a bare stream of the same body into nothing, measured
// in the same run. The ratio is the cost of verification and the disk on top of the transfer;
// the memory line shows that a body never sits in memory whole (in a sanitizer build, run with
// ASAN_OPTIONS=quarantine_size_mb=0, or freed chunks count as held).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "models/model_download.h"
#include "net/http_client.h"
#include "support/standin_server.h"
#include "support/timing.h"
#include "util/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string zeros_sha256(uint64_t n) {
  quip::Sha256 sha;
  std::string block(1 << 20, '\0');
  for (uint64_t left = n; left;) {
    size_t k = std::min<uint64_t>(left, block.size());
    sha.update(block.data(), k);
    left -= k;
  }
  return sha.hex();
}

long max_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main() {
  constexpr uint64_t kSize = 128ull << 20;
  quip::test::StandInServer server;
  server.set_env("QUIP_TEST", "1");
  server.set_env("QUIPSTACK_SERVICE_URL", server.origin());
  server.stream("GET /models/big.bin", quip::test::Streamed{.zeros = kSize, .chunk = 256 * 1024});
  fs::path dir = fs::temp_directory_path() / ("quip-models-bench-" + std::to_string(::getpid()));
  quip::models::ModelTable table = {{"big.bin", zeros_sha256(kSize), kSize}};

  quip::net::ClientOptions o;
  o.user_agent = "bench";
  quip::net::HttpClient client(o);
  long rss_before = max_rss_kb();
  uint64_t got = 0;
  bool failed = false;
  const auto c = quip::bench::alternate(
      3,
      {[&] {
         quip::ProgressThrottle throttle([](uint64_t, uint64_t) {});
         auto st = quip::models::download_model_files(dir, table, throttle);
         if (!st.ok()) {
           std::fprintf(stderr, "download failed: %s\n", st.error().c_str());
           failed = true;
         }
       },
       [&] { fs::remove_all(dir); }},
      {[&] {
         client.stream(quip::net::Request{server.url("/models/big.bin")}, [](const auto&) { return true; },
                       [&](std::string_view c) {
                         got += c.size();
                         return true;
                       });
       },
       [&] { got = 0; }});
  if (failed || got != kSize) return 1;
  fs::remove_all(dir);
  quip::bench::report("verified download of " + std::to_string(kSize >> 20) + " MB", c, "a bare stream of it");
  std::printf("peak memory growth: %ld kB for a %llu MB file\n", max_rss_kb() - rss_before,
              static_cast<unsigned long long>(kSize >> 20));
  std::fflush(stdout);
  return 0;
}
