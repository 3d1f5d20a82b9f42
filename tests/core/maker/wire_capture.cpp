/*
 * Listens on a loopback port and handles one connection at a time on its own thread: it reads raw
 * bytes up to the end of the request, splits the head into lines by hand, stores the result and
 * sends the fixed answer. Nothing is decoded or merged, so repeated and empty headers stay
 * visible. The mutex covers only the stored requests, which tests read from another thread.
 */
#include "wire_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quip::test {
namespace {

std::string trim_spaces(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::optional<std::string> WireRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

// Shows duplicates, which header() hides by returning the first match.
size_t WireRequest::count(const std::string& name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) ++n;
  return n;
}

WireCapture::WireCapture(std::string response_body) : response_body_(std::move(response_body)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0)
    throw std::runtime_error("wire capture: cannot listen");
  // The port was left at 0 for the system to choose, so the real one has to be asked for after
  // bind().
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket already listens and port_ is set; a client that connects before
  // the first accept4() waits in the queue.
  thread_ = std::thread([this] { serve(); });
}

WireCapture::~WireCapture() {
  // serve() looks at this flag between connections and wakes from poll() at least every 50 ms when
  // idle. The listener is closed only after the join, so the thread never polls a closed
  // descriptor.
  stopping_ = true;
  thread_.join();
  close(listener_);
}

std::string WireCapture::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<WireRequest> WireCapture::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

void WireCapture::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string data;
    char buf[65536];
    size_t head_end = std::string::npos;
    WireRequest req;
    size_t want = 0;
    bool have_head = false;
    while (true) {
      // The 4 is the blank line "\r\n\r\n" after the head. With head_end at 120 and a
      // Content-Length of 10, reading stops at 134 bytes.
      if (have_head && data.size() >= head_end + 4 + want) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (!have_head && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        have_head = true;
        std::string head = data.substr(0, head_end);
        size_t pos = head.find("\r\n");
        req.request_line = head.substr(0, pos);
        // pos stands on the line break before the next header, so each line starts at pos + 2. The
        // last one has no break after it and runs to the end of head.
        while (pos != std::string::npos) {
          size_t next = head.find("\r\n", pos + 2);
          std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
          size_t colon = line.find(':');
          if (colon != std::string::npos)
            req.headers.emplace_back(line.substr(0, colon), trim_spaces(line.substr(colon + 1)));
          pos = next;
        }
        if (auto length = req.header("Content-Length")) want = std::strtoull(length->c_str(), nullptr, 10);
      }
    }
    if (have_head) {
      // Without a Content-Length want is 0 and the body stays empty; bytes beyond the stated
      // length are cut off.
      req.body = data.substr(head_end + 4, want);
      {
        // Stored before the answer is sent, so a client that has its response will find the
        // request in seen().
        std::lock_guard lock(mu_);
        seen_.push_back(std::move(req));
      }
      std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(response_body_.size()) + "\r\nConnection: close\r\n\r\n" + response_body_;
      (void)send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    }
    close(fd);
  }
}

}  // namespace quip::test
