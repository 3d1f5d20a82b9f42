// The URL parser, alone and against a base: nothing may crash.
#include "fuzz.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto u = quip::net::parse_url(in);
  // Parsed once, with user, port, path, query and fragment all present for a relative input to be
  // resolved against.
  static const auto base = quip::net::parse_url("https://user:pw@example.com:8080/a/b/c?q=1#f");
  (void)quip::net::parse_url(in, base ? &*base : nullptr);
  // An input that parses also serves as its own base, so bases vary too.
  if (u) (void)quip::net::parse_url(in, &*u);
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  return {"https://example.com/a?b#c", "http://[::1]:80/x", "file:///tmp/a%20b", "HTTPS://xn--nxasmq6b.com",
          "../../x?y", "http://1.2.3.4.5/", "mailto:someone@example.com", "https://ex\xc3\xa4mple.com/%zz"};
}
