// The page reader over any page text: the meta tags it finds, the cleaned title and the one
// picture or video a page names. Nothing may crash; a title is at most 80 characters and an
// address found is absolute http or https.
#include <cstdlib>

#include "collect/page_meta.h"
#include "fuzz.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  static const auto base = quip::net::parse_url("https://site.example/path/page?q=1");
  (void)quip::collect::unescape_html(page);
  (void)quip::collect::meta_content(page, {"og:image", "twitter:image", "og:video"});
  (void)quip::collect::meta_contents_all(page, "og:image");
  if (auto title = quip::collect::clean_page_title(page); title && quip::char_count(*title) > 80) std::abort();
  if (auto found = quip::collect::collect_page(page, *base)) {
    if (found->size() != 1) std::abort();
    const std::string& url = found->front().url;
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) std::abort();
  }
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  return {
      R"(<html><head><meta property="og:image" content="/a/b.gif?x=1&amp;y=2"><title>Cat GIF - KLIPY</title>)"
      R"(<meta property="og:title" content="A &quot;cat&quot; &#39;jump&#39;"></head></html>)",
      R"(<meta name="twitter:image" content='https://cdn.example/x.png'><meta content="v.mp4" property="og:video">)",
      R"(<meta property="og:video:secure_url" content="//cdn.example/v.mp4"><meta property=og:image content=x.jpg>)",
      "<meta property=\"og:image\" content=\"javascript:alert(1)\">",
      std::string(300, '<') + "meta",
  };
}
