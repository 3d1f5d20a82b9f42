// The head of one HTTP/1.1 request (request line and header fields), read from bytes as they
// arrive with every size bounded before it is buffered, and the framing of its body (length or
// chunked). The loopback server parses heads with this before it decides anything, so no client
// can make it hold more than the limits allow. Pure code over byte strings, no sockets: the fuzz
// target and the unit tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quip::app::http {

// Bounds on a request head. The total is a little above the single-value bound so that one
// value of the full size still fits next to the request line and the ordinary headers.
struct HeadLimits {
  size_t max_request_line = 64 * 1024;
  size_t max_value = 1024 * 1024;              // one header value
  size_t max_total = 1024 * 1024 + 64 * 1024;  // the whole head, request line included
  size_t max_headers = 100;
};

struct RequestHead {
  std::string method;     // as sent ("GET", "POST", ...)
  std::string target;     // the raw request target ("/cmd/x?y=1")
  std::string path;       // the target's path, percent-decoded ("+" stays "+")
  std::string query;      // the raw text after '?', or empty
  int minor_version = 1;  // HTTP/1.<minor>
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

  // The first value under `name` (ASCII case-insensitive), or nullptr.
  const std::string* find(std::string_view name) const;
  size_t count(std::string_view name) const;
  // The query parameter `name`, form-decoded; empty when absent.
  std::string query_param(std::string_view name) const;
};

enum class HeadStatus {
  NeedMore,  // no complete head yet and no bound passed
  Done,      // a complete head; `consumed` bytes of the input belong to it
  Bad,       // the head breaks the syntax or a bound; answer `http_status` with `message`, close
};

struct HeadResult {
  HeadStatus status = HeadStatus::NeedMore;
  size_t consumed = 0;
  int http_status = 0;  // for Bad: 400, 414, 431 or 505
  std::string message;  // for Bad: the sentence to answer with
};

// Reads one head from the start of a connection's buffer as bytes arrive. Call `next` with the
// whole buffer each time more has come (the same prefix as before plus the new bytes): the
// reader resumes where it stopped, so a head that trickles in a byte at a time costs linear
// time. Empty lines before the request line are skipped (RFC 9112 2.2); a bare LF ends a line
// like CRLF. Each bound is checked at the byte that passes it, so an endless line is refused as
// soon as it passes its bound, and the answer is the same however the bytes were split into
// reads. A header line (name, value and line end) may be `max_header_line()` bytes long: a
// value of the full size with a name of up to 1 KiB.
class HeadReader {
 public:
  explicit HeadReader(HeadLimits limits = {}) : limits_(limits) {}
  HeadResult next(std::string_view buffer, RequestHead& out);
  // Forget the progress, for the next request on the connection.
  void reset() { *this = HeadReader(limits_); }
  const HeadLimits& limits() const { return limits_; }
  size_t max_header_line() const { return limits_.max_value + 1024 + 4; }  // ": " and CRLF

 private:
  HeadLimits limits_;
  size_t scanned_ = 0;     // bytes already searched for line ends
  size_t head_start_ = 0;  // after skipped empty lines
  size_t line_start_ = 0;
  size_t lines_ = 0;  // complete non-empty lines
};

// One-shot form of HeadReader for a buffer that is all there is.
HeadResult parse_head(std::string_view input, const HeadLimits& limits, RequestHead& out);

// The sentences for the head bounds, shared by the reader and the server's documentation tests.
std::string too_many_headers_text(const HeadLimits& limits);
std::string value_too_long_text(const HeadLimits& limits);
std::string head_too_large_text(const HeadLimits& limits);

// %XX decoding (an invalid escape stays as it is); with `plus_is_space`, '+' becomes ' '.
std::string percent_decode(std::string_view text, bool plus_is_space);

// How the request's body is framed. Refuses (nullopt, with a sentence) what cannot be framed
// safely: a Content-Length that is not digits or that differs between fields, a
// Transfer-Encoding other than a single "chunked", or both at once.
struct BodyFraming {
  enum class Kind { None, Length, Chunked } kind = Kind::None;
  uint64_t length = 0;
};
std::optional<BodyFraming> body_framing(const RequestHead& head, std::string* message);

// Incremental chunked-body decoder: feed raw bytes, decoded data is appended to `out`. Chunk
// extensions and trailers are skipped, each bounded so that no line can grow without end.
class ChunkedDecoder {
 public:
  enum class State { More, Done, Bad };
  // Consumes from `input` as far as it can and sets `used` to the bytes taken (on Done the rest
  // belongs to the next request). Stops early once `out` would pass `limit` decoded bytes, with
  // `over_limit()` true.
  State feed(std::string_view input, std::string& out, size_t& used, uint64_t limit = UINT64_MAX);
  uint64_t decoded() const { return decoded_; }
  bool over_limit() const { return over_limit_; }

 private:
  enum class Step { Size, Ext, SizeLf, Data, DataCr, DataLf, Trailer, TrailerLf } step_ = Step::Size;
  uint64_t remaining_ = 0;
  uint64_t decoded_ = 0;
  size_t line_ = 0;      // bytes of the current size, extension or trailer line
  size_t trailers_ = 0;  // bytes of all trailer lines
  int digits_ = 0;
  bool over_limit_ = false;
};

}  // namespace quip::app::http
