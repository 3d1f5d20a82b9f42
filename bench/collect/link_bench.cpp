// collect_link's resolving and download against the HTTPS stand-in, for a direct image and for
// a page with meta tags, compared with `curl` fetching the same addresses in the same run: the
// time the collector adds beyond the bare transfer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "collect/resolve.h"
#include "support/standin_server.h"
#include "support/test_pki.h"
#include "support/timing.h"

int main() {
  setenv("QUIP_TEST", "1", 1);
  quip::test::StandInServer s{quip::test::StandInServer::Tls::Yes, {"*"}};
  std::string image(2'000'000, 'i');
  s.reply("GET media.example.com/cat.png", 200, image, "image/png");
  // The page's og:image names the same picture as the direct link, so both cases end with the same
  // 2 MB download and the page case adds the fetch of the page.
  s.reply("GET example.com/page", 200, R"(<meta property="og:image" content="https://media.example.com/cat.png">)",
          "text/html");
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "quip-bench-link";
  std::filesystem::create_directories(dir);
  const int rounds = 20;
  std::string curl_base = "curl -s -o /dev/null --cacert " + (quip::test::test_pki() / "ca.pem").string() +
                          " --connect-to ::127.0.0.1:" + std::to_string(s.port()) + " ";
  for (const char* link : {"https://media.example.com/cat.png", "https://example.com/page"}) {
    bool failed = false;
    bool page = std::string(link).find("/page") != std::string::npos;
    // curl applies -o to the first address only, so the shell redirect at the end discards the
    // bodies of the others.
    std::string cmd = curl_base + link + (page ? " https://media.example.com/cat.png" : " -r 0-0 " + std::string(link) +
                                                                                          " https://media.example.com/cat.png") + " > /dev/null";
    const auto c = quip::bench::alternate(
        rounds,
        {[&] {
          auto found = quip::collect::resolve_media_links(link);
          // Casting the assignment to void lets the lambda record the failure and leave in one
          // statement.
          if (!found.ok()) return void(failed = true);
          auto got = quip::collect::download_media(found->front().url, dir);
          if (!got.ok()) return void(failed = true);
          // Removed in each round, so 20 rounds do not pile up 40 MB.
          std::filesystem::remove(got->file);
        }},
        {[&] { failed |= std::system(cmd.c_str()) != 0; }});
    // A failed round may stop early and look fast, so no timing is reported after one.
    if (failed) return 1;
    quip::bench::report(std::string("collect ") + link, c, "curl of the same requests");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
