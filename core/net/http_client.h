// The one HTTP client of the core, on libcurl. Every outgoing request goes through it, so the
// rules hold everywhere: http and https only (requests and redirects), a caller's own address
// rule on every hop, TLS peer and host checking always on, a user agent, connect and total time limits, a redirect limit, a stall
// limit, and a cap on bodies that are read whole. A client is cheap; callers build one per call
// or run and drop it afterwards.
//
// Test hooks (only while QUIP_TEST=1): QUIPSTACK_TEST_CONNECT_TO (libcurl connect-to entries,
// separated by ';', e.g. "::127.0.0.1:4443" sends every host to a local stand-in with the real
// name kept for TLS), QUIPSTACK_TEST_CA_FILE (an extra CA bundle), and a socket filter that
// refuses every address outside 127.0.0.0/8 and ::1, so a test can never reach the internet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quip::net {

inline constexpr uint64_t kPageBodyLimit = 8ull * 1024 * 1024;  // pages and JSON answers

struct ClientOptions {
  std::string user_agent;
  long connect_timeout_ms = 0;  // 0: libcurl's default
  long total_timeout_ms = 0;    // 0: none
  long max_redirects = 8;
  bool follow_redirects = true;  // false: a redirect is the response, for callers that vet them
  long stall_seconds = 0;       // abort when no byte arrives for this long (0: never)
  // When set, every address a request goes to must pass it: the first, and each one a
  // redirect leads to, checked just before its request would be sent. One that fails ends the
  // request (FailKind::Refused) with nothing sent there.
  std::function<bool(std::string_view url)> address_allowed;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What is known of the final response once its headers are in.
struct ResponseHead {
  long status = 0;
  std::string final_url;
  HeaderList headers;  // of the final response only, in order
  std::optional<uint64_t> content_length;  // the exact length the response announces
  // The first header of that name (ASCII case-insensitive).
  const std::string* header(std::string_view name) const;
};

struct Response {
  ResponseHead head;
  std::string body;
};

enum class FailKind {
  Transport,  // no response, or the transfer broke (text: libcurl's description)
  TooLarge,   // the body passed the limit
  Stopped,    // a callback asked to stop
  Refused,    // an address failed ClientOptions::address_allowed (text names it)
};

struct Failure {
  FailKind kind;
  std::string text;
  // For a Transport failure: what went wrong in this program's words ("its address can't be
  // found", "it didn't answer in time", ...), for messages people read; `text` is libcurl's.
  std::string reason = {};
};

// The reason of a Transport failure for a libcurl result code (a CURLcode).
std::string transport_reason(int code);

// Either a value or a Failure.
template <class T>
struct Fetched {
  std::optional<T> value;
  Failure failure{FailKind::Transport, {}};
  bool ok() const { return value.has_value(); }
};

struct Request {
  std::string url;
  std::string method = "GET";
  HeaderList headers;    // "User-Agent" here overrides the client's; an empty value is sent empty
  std::string body;      // sent for POST, with no content type unless `headers` names one
};

// Called once with the final response's head before any body byte is delivered; return false
// to stop without reading the body (the result is then the head with an empty body).
using HeadCallback = std::function<bool(const ResponseHead&)>;
// Called with each chunk as it arrives; return false to stop (FailKind::Stopped).
using ChunkCallback = std::function<bool(std::string_view)>;

class HttpClient {
 public:
  explicit HttpClient(ClientOptions options);

  // The whole body, refused with TooLarge as soon as it passes `limit` bytes (also when the
  // announced length already does).
  Fetched<Response> fetch(const Request& request, uint64_t limit = kPageBodyLimit) const;

  // Streams the body to `on_chunk`; the head goes to `on_head` first.
  Fetched<ResponseHead> stream(const Request& request, const HeadCallback& on_head,
                               const ChunkCallback& on_chunk) const;

  // Only the head: the body is not read.
  Fetched<ResponseHead> head_only(const Request& request) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

}  // namespace quip::net
