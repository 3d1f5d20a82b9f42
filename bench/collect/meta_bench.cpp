// Meta-tag extraction over a 5 MB page: the page reader's throughput in MB/s, with a plain
// memchr scan of the same page as the baseline measured in the same run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "collect/page_meta.h"

int main() {
  std::string page = "<html><head><title>x</title>";
  std::string filler = "<div class=\"c\"><p>Lorem ipsum dolor sit amet, <a href=\"/x\">link</a></p></div>\n";
  while (page.size() < 5'000'000) page += filler;
  page += R"(<meta property="og:title" content="Cat - GIPHY"><meta property="og:image" content="/a.jpg">)";
  page += R"(<meta content="/b.gif" property="og:image"></head></html>)";
  auto base = *quip::net::parse_url("https://example.com/p");
  const int rounds = 5;
  auto t0 = std::chrono::steady_clock::now();
  size_t found = 0;
  for (int i = 0; i < rounds; ++i) found += quip::collect::collect_page(page, base).has_value();
  auto t1 = std::chrono::steady_clock::now();
  size_t hits = 0;
  for (int i = 0; i < rounds; ++i)
    for (const char* p = page.data(); (p = static_cast<const char*>(std::memchr(p, '<', page.data() + page.size() - p)));
         ++p)
      ++hits;
  auto t2 = std::chrono::steady_clock::now();
  double mb = page.size() * rounds / 1e6;
  double reader = mb / std::chrono::duration<double>(t1 - t0).count();
  double scan = mb / std::chrono::duration<double>(t2 - t1).count();
  std::printf("page reader: %.1f MB/s over a %.1f MB page (found %zu)\n", reader, page.size() / 1e6, found);
  std::printf("memchr scan baseline: %.1f MB/s (%zu tags); ratio %.3f\n", scan, hits, reader / scan);
  return found == rounds ? 0 : 1;
}
