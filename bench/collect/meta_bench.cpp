// Meta-tag extraction over a 5 MB page: the page reader against a plain memchr scan of the same
// page, alternating in the same run (min, median, ratio and each one's MB/s).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "collect/page_meta.h"
#include "support/timing.h"

int main() {
  std::string page = "<html><head><title>x</title>";
  std::string filler = "<div class=\"c\"><p>Lorem ipsum dolor sit amet, <a href=\"/x\">link</a></p></div>\n";
  while (page.size() < 5'000'000) page += filler;
  page += R"(<meta property="og:title" content="Cat - GIPHY"><meta property="og:image" content="/a.jpg">)";
  page += R"(<meta content="/b.gif" property="og:image"></head></html>)";
  auto base = *quip::net::parse_url("https://example.com/p");
  const int rounds = 5;
  size_t found = 0, hits = 0;
  const auto c = quip::bench::alternate(
      rounds, {[&] { found += quip::collect::collect_page(page, base).has_value(); }},
      {[&] {
        for (const char* p = page.data(); (p = static_cast<const char*>(std::memchr(p, '<', page.data() + page.size() - p)));
             ++p)
          ++hits;
      }});
  const double mb = page.size() / 1e6;
  quip::bench::report("page reader over a " + std::to_string(static_cast<int>(mb)) + " MB page", c,
                      "a memchr scan for its tags");
  std::printf("  page reader %.1f MB/s, memchr scan %.1f MB/s (medians; found %zu, %zu tags)\n", mb / c.ours.median(),
              mb / c.baseline.median(), found, hits / rounds);
  return found == rounds ? 0 : 1;
}
