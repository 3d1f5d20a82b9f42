// A small HTTP/1.1 server for the loopback bridge, built so that no local client can exhaust it:
// one poll thread reads every connection's request head (bounded in size, count and time) and
// holds idle keep-alive connections, so slow or silent clients never occupy a worker; a request
// reaches a worker only once its head is complete, and the handler decides before any body byte
// is read (its body is read only on request, against a limit, at a minimum rate). Answers are
// never compressed: on a loopback connection compression only costs time. A refused request's
// connection is closed after a short lingering drain, so the client still reads the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/http_head.h"
#include "util/posix_file.h"

namespace quip::app::http {

struct ServerLimits {
  HeadLimits head;
  std::chrono::milliseconds head_timeout{10'000};   // a head completes this soon after its first byte
  std::chrono::milliseconds idle_timeout{5'000};    // a connection with no request in progress
  std::chrono::milliseconds stall_timeout{10'000};  // a body or an answer that makes no progress
  uint64_t min_rate = 64 * 1024;                    // bytes/s a body or answer keeps up beyond that
  size_t max_connections = 2000;
  size_t head_budget = size_t(128) << 20;           // head bytes buffered over all connections
  int workers = 48;
};

// One answer. Either `body`, or `file_fd` with a byte span of it; `head_only` sends the head
// alone (HEAD requests) with the Content-Length the body would have.
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<const UniqueFd> file_fd;  // open file, closed with its last owner
  uint64_t file_offset = 0;
  uint64_t file_length = 0;
  bool head_only = false;
  bool close = false;

  static Response text(int status, std::string sentence);
  Response& header(std::string name, std::string value);
};

// A connection handed over for a long-lived stream (event streams): writes are bounded by the
// stall timeout, and the peer's closing is noticed without reading from it.
class StreamConnection {
 public:
  StreamConnection(int fd, std::chrono::milliseconds stall, std::function<void(int)> release);
  ~StreamConnection();
  StreamConnection(const StreamConnection&) = delete;
  StreamConnection& operator=(const StreamConnection&) = delete;
  bool write(std::string_view bytes);
  // True once the peer closed or the connection broke.
  bool peer_gone() const;

 private:
  int fd_;
  std::chrono::milliseconds stall_;
  std::function<void(int)> release_;
};

class Exchange {
 public:
  enum class BodyStatus { Ok, TooLarge, Malformed, TimedOut, Closed };

  const RequestHead& head() const { return head_; }
  // The body's declared length (Content-Length), or nullopt when chunked or absent.
  std::optional<uint64_t> declared_length() const;
  bool has_body() const { return framing_.kind != BodyFraming::Kind::None; }
  // Reads the whole body into `out`; more than `limit` bytes is TooLarge (a declared length is
  // refused before any byte is read; a chunked body as soon as it passes the limit). Answers a
  // client that waits for "100 Continue" first.
  BodyStatus read_body(uint64_t limit, std::string& out);
  // Sends the answer; once per exchange.
  void send(Response response);
  bool sent() const { return sent_; }
  // Sends a streaming head (no length; the connection ends the stream) and hands the
  // connection to the caller. Afterwards this exchange owns nothing.
  std::unique_ptr<StreamConnection> start_stream(int status, std::vector<std::pair<std::string, std::string>> headers);

 private:
  friend class Server;
  struct Impl;
  Exchange(RequestHead head, BodyFraming framing, int fd, std::string leftover, const ServerLimits& limits,
           std::function<void(int)> release);
  RequestHead head_;
  BodyFraming framing_;
  int fd_;
  std::string in_;  // bytes received after the head, not yet taken
  const ServerLimits& limits_;
  std::function<void(int)> release_;
  bool body_done_ = false;
  bool sent_ = false;
  bool keep_alive_ = false;
  bool broken_ = false;
  bool streamed_ = false;
};

using Handler = std::function<void(Exchange&)>;

class Server {
 public:
  Server(ServerLimits limits, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 on a free port; answers the port, or 0.
  int bind_loopback();
  // Starts the poll thread and the workers.
  void start();
  // Stops accepting, breaks every open connection (streams included) and joins the threads.
  void stop();
  // Connections open now (being read, idle, in a worker or streaming), for tests.
  size_t open_connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quip::app::http
