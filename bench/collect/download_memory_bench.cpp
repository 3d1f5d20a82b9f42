// Peak memory of a 200 MB media download: the download streams to a file, so the peak resident
// size should grow by about one buffer, never by the file's size. Baseline: the resident size
// before the download, measured in the same run.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "collect/resolve.h"
#include "support/standin_server.h"

namespace {
long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

int main() {
  setenv("QUIP_TEST", "1", 1);
  const size_t size = 200'000'000;
  quip::test::StandInServer server;
  server.on("GET /big.mp4", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "video/mp4", [](size_t offset, size_t length, httplib::DataSink& sink) {
      static const std::string block(1 << 16, 'v');
      size_t n = std::min(length, block.size());
      (void)offset;
      return sink.write(block.data(), n);
    });
  });
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "quip-bench-download";
  std::filesystem::create_directories(dir);
  long before = peak_kb();
  auto got = quip::collect::download_media(server.url("/big.mp4"), dir);
  long after = peak_kb();
  if (!got.ok()) {
    std::fprintf(stderr, "%s\n", got.error().c_str());
    return 1;
  }
  std::printf("downloaded %llu bytes; peak resident %ld MB before, %ld MB after (growth %.1f MB, file %.0f MB)\n",
              static_cast<unsigned long long>(got->bytes), before / 1024, after / 1024, (after - before) / 1024.0,
              size / 1e6);
  std::filesystem::remove_all(dir);
  return 0;
}
