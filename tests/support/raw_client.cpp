/*
 * Drives one loopback socket and gathers the bytes that come back. One object at a time owns the
 * descriptor and closes it, a move leaving -1 behind. The reading methods draw on the same stream
 * and keep nothing between calls, so bytes one call takes past its answer or marker are gone for
 * the next.
 */
#include "support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace quip::test {

using Clock = std::chrono::steady_clock;

RawClient::RawClient(int port, int rcvbuf) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

RawClient::RawClient(RawClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ok_(std::exchange(other.ok_, false)) {}

RawClient& RawClient::operator=(RawClient&& other) noexcept {
  if (this != &other) {
    // Without the self check above, this would close the descriptor being kept.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    ok_ = std::exchange(other.ok_, false);
  }
  return *this;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view s) {
  while (!s.empty()) {
    // One call may take only part of the bytes; MSG_NOSIGNAL makes a closed connection an error
    // return instead of a SIGPIPE that ends the process.
    ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

long RawClient::read_now(size_t max) {
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, std::min(max, sizeof buf), MSG_DONTWAIT);
  if (n == 0) return -1;
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  return n;
}

std::string RawClient::answer(int ms) {
  std::string got;
  char buf[65536];
  while (true) {
    size_t head_end = got.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      size_t cl = got.find("Content-Length: ");
      if (cl != std::string::npos && cl < head_end) {
        // The name, colon and space take 16 characters. With head_end at 34 and a length of 5, the
        // answer is whole at 34 + 4 + 5 = 43 bytes.
        size_t len = std::stoull(got.substr(cl + 16));
        if (got.size() >= head_end + 4 + len) return got;
      }
    }
    pollfd p{fd_, POLLIN, 0};
    // The wait starts anew for each piece, so a slow but steady answer can take longer than `ms`.
    if (::poll(&p, 1, ms) <= 0) return got;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

std::string RawClient::read_until(std::string_view marker, int ms) {
  std::string got;
  char buf[4096];
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (got.find(marker) == std::string::npos && Clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    // Short waits bring the loop back to its overall deadline, however quiet the server is.
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool RawClient::closed_within(int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  char buf[65536];
  while (Clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

int status_of(const std::string& answer) {
  // Nine characters of prefix and three of code: "HTTP/1.1 404 Not Found" gives 404.
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return -1;
  return std::stoi(answer.substr(9, 3));
}

std::string body_of(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace quip::test
