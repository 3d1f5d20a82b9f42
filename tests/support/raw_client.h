// Test-only: one raw TCP connection to a server on 127.0.0.1, for the clients no HTTP library
// would be (a head sent a byte at a time, a reader kept slow, connections held idle by the
// thousand): the bridge's hostile-client tests and its load benchmarks. Answers are read as
// the bytes that came, with small helpers for their status and body.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quip::test {

class RawClient {
 public:
  // Connects at once (ok() says whether it did). `rcvbuf` makes a small receive buffer, set
  // before connecting so that the kernel does not grow it, for a reader that must stay slow.
  explicit RawClient(int port, int rcvbuf = 0);
  RawClient(RawClient&& other) noexcept;
  RawClient& operator=(RawClient&& other) noexcept;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient();

  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  // Sends all of `s`; false once the server closed or reset the connection.
  bool send(std::string_view s);
  // Up to `max` bytes that are there now (read and dropped, at most 64 KiB a call): how many,
  // 0 when none are waiting, -1 once the server closed.
  long read_now(size_t max);
  // One whole answer (head and Content-Length body), or what came before `ms` of silence or
  // the server's closing.
  std::string answer(int ms);
  // Bytes until `marker` has arrived, or `ms` pass.
  std::string read_until(std::string_view marker, int ms);
  // True when the server closes the connection within `ms` (pending bytes are read and dropped).
  bool closed_within(int ms);

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The status code of an answer's first line, -1 when it is not an HTTP/1.1 status line.
int status_of(const std::string& answer);
// What follows the answer's head (empty when the head never ended).
std::string body_of(const std::string& answer);

}  // namespace quip::test
