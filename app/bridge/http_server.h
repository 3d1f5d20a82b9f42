// A small HTTP/1.1 server for the loopback bridge, built so that no local client can exhaust it:
// one poll thread reads every connection's request head (bounded in size, count and time) and
// holds idle keep-alive connections, so slow or silent clients never occupy a worker; a request
// reaches a worker only once its head is complete, and the handler decides before any body byte
// is read. Bodies and answers that do not go through at once (slow senders, slow readers, large
// files) move to a transfer thread of their own, which gives each connection a share per turn,
// so the workers stay free for the requests that follow. Connections waiting for a head are
// held in groups of bounded size (new ones, kept-alive ones, kept-alive ones that proved the
// secret, closing ones): a full group closes its oldest, so a flood of idle connections can
// never shut out a request that arrives whole. Answers are never compressed: on a loopback
// connection compression only costs time. A refused request's connection is closed after a
// short lingering drain, so the client still reads the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/http_head.h"
#include "util/posix_file.h"

namespace quip::app::http {

namespace detail {
struct Connection;  // the server's record of one connection
}

struct ServerLimits {
  HeadLimits head;
  std::chrono::milliseconds head_timeout{10'000};   // a head completes this soon after its first byte
  std::chrono::milliseconds idle_timeout{5'000};    // a connection with no request in progress
  std::chrono::milliseconds stall_timeout{10'000};  // a body or an answer that makes no progress
  uint64_t min_rate = 64 * 1024;                    // bytes/s a body or answer keeps up beyond that
  // Connections waiting for a head, per group; a full group closes its oldest to take a new one.
  size_t max_fresh = 128;      // no request answered yet
  size_t max_kept = 512;       // kept alive after an answer
  size_t max_trusted = 256;    // kept alive after a request that proved the secret
  size_t max_lingering = 256;  // closing drains
  // Bodies and answers in the transfer thread from connections that have not proved the secret;
  // past it, a further one's connection is closed.
  size_t max_transfers = 1024;
  size_t transfer_share = 256 * 1024;  // bytes one connection moves per turn of the transfer thread
  size_t head_budget = size_t(128) << 20;  // head bytes buffered over all connections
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
  // Runs on a worker once the body is in (or could not be read), with the exchange still open.
  using BodyHandler = std::function<void(Exchange&, BodyStatus, std::string body)>;

  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const RequestHead& head() const { return head_; }
  // The body's declared length (Content-Length), or nullopt when chunked or absent.
  std::optional<uint64_t> declared_length() const;
  bool has_body() const { return framing_.kind != BodyFraming::Kind::None; }
  // Reads the whole body, then runs `then`: at once when the body is already here, otherwise
  // once the transfer thread has it, so a slow sender holds no worker. More than `limit` bytes
  // is TooLarge (a declared length is refused before any byte is read; a chunked body as soon as
  // it passes the limit). The buffer grows with what arrives, never to a declared length ahead
  // of the bytes. Answers a client that waits for "100 Continue" first. Once per exchange, and
  // instead of `send` in the handler itself.
  void read_body(uint64_t limit, BodyHandler then);
  // Queues the answer; once per exchange. What the connection does not take at once is sent by
  // the transfer thread after the handler returns.
  void send(Response response);
  bool sent() const { return sent_; }
  // Marks the connection as one that proved the secret: kept alive, it is held apart from the
  // connections of clients that did not.
  void trust() { trusted_ = true; }
  // Sends a streaming head (no length; the connection ends the stream) and hands the
  // connection to the caller. Afterwards this exchange owns nothing.
  std::unique_ptr<StreamConnection> start_stream(int status, std::vector<std::pair<std::string, std::string>> headers);

 private:
  friend class Server;
  struct Transfer;
  Exchange() = default;
  RequestHead head_;
  BodyFraming framing_;
  bool framing_ok_ = true;
  std::string framing_error_;
  int fd_ = -1;
  std::string in_;  // bytes received after the head, not yet taken
  const ServerLimits* limits_ = nullptr;
  std::function<void(int)> release_;
  std::unique_ptr<detail::Connection> conn_;  // handed back to the server when the exchange ends
  std::unique_ptr<Transfer> transfer_;
  BodyHandler then_;
  bool body_done_ = false;
  bool sent_ = false;
  bool keep_alive_ = false;
  bool broken_ = false;
  bool streamed_ = false;
  bool trusted_ = false;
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
  // Starts the poll thread, the transfer thread and the workers. Raises this process's soft
  // limit of open files to its hard limit first, so that a flood of connections meets the
  // server's own bounds before it meets the descriptor limit.
  void start();
  // Stops accepting, breaks every open connection (streams included) and joins the threads.
  void stop();
  // Connections open now (being read, idle, in a worker, in transfer or streaming), for tests.
  size_t open_connections() const;
  // Bytes held for request bodies still arriving (their buffers' capacity), for tests.
  size_t body_bytes_buffered() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quip::app::http
