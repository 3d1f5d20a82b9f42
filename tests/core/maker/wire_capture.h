// Test-only: a plain-HTTP listener on 127.0.0.1 that keeps the exact header lines of every
// request it receives (an HTTP library would decode values and drop empty ones) and answers
// each with one fixed response. Used to check what the maker's requests put on the wire.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quip::test {

struct WireRequest {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // value trimmed of spaces
  std::string body;
  std::optional<std::string> header(const std::string& name) const;
  size_t count(const std::string& name) const;
};

class WireCapture {
 public:
  explicit WireCapture(std::string response_body = "{}");
  ~WireCapture();
  // "http://127.0.0.1:<port>"
  std::string base() const;
  std::vector<WireRequest> seen() const;

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  std::string response_body_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<WireRequest> seen_;
};

}  // namespace quip::test
