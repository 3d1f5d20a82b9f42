// The loopback server's request reader: heads fed whole and in pieces, body framing, chunked
// bodies and Range headers. Nothing may crash, and a head read in pieces must read as the same.
#include <cstdlib>

#include "bridge/http_head.h"
#include "bridge/http_range.h"
#include "fuzz.h"

using namespace quip::app::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  HeadLimits limits;
  limits.max_value = 512;
  limits.max_total = 2048;
  limits.max_headers = 8;
  RequestHead whole;
  HeadResult a = parse_head(input, limits, whole);
  // In pieces of 7 bytes, the reader must come to the same end.
  HeadReader reader(limits);
  RequestHead pieces;
  HeadResult b;
  for (size_t n = 7;; n += 7) {
    b = reader.next(input.substr(0, std::min(n, size)), pieces);
    if (b.status != HeadStatus::NeedMore || n >= size) break;
  }
  if (a.status != b.status || a.consumed != b.consumed || a.http_status != b.http_status) std::abort();
  if (a.status == HeadStatus::Done) {
    std::string message;
    (void)body_framing(whole, &message);
    const std::string* range = whole.find("Range");
    if (range) {
      std::string_view v = *range;
      RangeAnswer r = resolve_range(&v, 1000);
      if (r.kind == RangeAnswer::Kind::Partial && (r.length == 0 || r.start + r.length > 1000)) std::abort();
    }
    (void)whole.query_param("secret");
  }
  ChunkedDecoder chunks;
  std::string out;
  size_t used = 0;
  (void)chunks.feed(input, out, used, 4096);
  if (used > size || out.size() > 4096) std::abort();
  std::string_view v = input;
  RangeAnswer r = resolve_range(&v, 93);
  if (r.kind == RangeAnswer::Kind::Partial && (r.length == 0 || r.start + r.length > 93)) std::abort();
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  return {
      "GET /asset/abc/%2Ftmp%2Fx.png HTTP/1.1\r\nHost: 127.0.0.1:1\r\nRange: bytes=0-10,5-20\r\n\r\n",
      "POST /cmd/set_setting?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nx-quipstack-secret: s\r\n\r\nhello",
      "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n0\r\nT: x\r\n\r\n",
      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
      "bytes=-5",
      "bytes=0-,1-2,90-",
  };
}
