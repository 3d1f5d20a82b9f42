// The loopback server's request reader: heads fed whole and in pieces, body framing, chunked
// bodies and Range headers. Nothing may crash, and a head read in pieces of any size must get
// the same answer (status, sentence and fields) as the same head read whole.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bridge/http_head.h"
#include "bridge/http_range.h"
#include "fuzz.h"

using namespace quip::app::http;

namespace {

// Feeds `input` to one reader in pieces whose sizes come from `piece` in turn.
HeadResult read_in_pieces(std::string_view input, const HeadLimits& limits, const std::vector<size_t>& piece,
                          RequestHead& out) {
  HeadReader reader(limits);
  HeadResult r;
  size_t n = 0;
  for (size_t i = 0;; ++i) {
    n = std::min(input.size(), n + piece[i % piece.size()]);
    r = reader.next(input.substr(0, n), out);
    if (r.status != HeadStatus::NeedMore || n >= input.size()) return r;
  }
}

bool same(const HeadResult& a, const RequestHead& ha, const HeadResult& b, const RequestHead& hb) {
  if (a.status != b.status || a.consumed != b.consumed || a.http_status != b.http_status || a.message != b.message) {
    return false;
  }
  if (a.status != HeadStatus::Done) return true;
  return ha.method == hb.method && ha.target == hb.target && ha.path == hb.path && ha.query == hb.query &&
         ha.minor_version == hb.minor_version && ha.headers == hb.headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  HeadLimits limits;
  limits.max_value = 512;
  limits.max_total = 2048;
  limits.max_headers = 8;
  limits.max_request_line = 1024;
  RequestHead whole;
  HeadResult a = parse_head(input, limits, whole);
  // However the bytes are split into reads (one at a time, 7 at a time, or uneven pieces taken
  // from the input itself), the reader must give the same answer as for the whole input.
  std::vector<size_t> uneven;
  for (size_t i = 0; i < std::min<size_t>(size, 16); ++i) uneven.push_back(1 + data[i] % 97);
  if (uneven.empty()) uneven.push_back(1);
  for (const std::vector<size_t>& piece : {std::vector<size_t>{1}, std::vector<size_t>{7}, uneven}) {
    RequestHead pieces;
    HeadResult b = read_in_pieces(input, limits, piece, pieces);
    if (!same(a, whole, b, pieces)) std::abort();
  }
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
      "GET / HTTP/1.1\r\n" + std::string(1600, 'n') + ": v\r\n\r\n",
      "GET / HTTP/1.1\r\nA: " + std::string(500, 'v') + "\r\nB: " + std::string(500, 'v') + "\r\nC: " +
          std::string(500, 'v') + "\r\nD: " + std::string(500, 'v') + "\r\n\r\n",
      "\n\n\r\nGET /x HTTP/1.0\nA:b\n\n",
      "bytes=-5",
      "bytes=0-,1-2,90-",
  };
}
