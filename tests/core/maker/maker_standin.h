// Test-only: a local HTTPS stand-in for the maker's naming and cut-out services. It answers
// POST /api/describe and /api/cut with whatever handler the test sets, records every request
// it receives, and points the HTTP client's test hooks at itself (every host name goes to it,
// its test CA is trusted).
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quip::test {

struct SeenRequest {
  std::string method;
  std::string host;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as received
  std::string body;
  // The value of header `name` (any case), or nothing.
  std::optional<std::string> header(const std::string& name) const;
};

class MakerStandIn {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  MakerStandIn();
  ~MakerStandIn();

  // Answers POST `path` with the handler (unset paths answer 404 "no such page").
  void on(const std::string& path, Handler handler);
  // Answers POST `path` with `status`, `body` and, when not empty, the content type.
  void answer(const std::string& path, int status, std::string body, std::string type = "application/json");

  int port() const { return port_; }
  std::vector<SeenRequest> seen() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Handler> routes_;
  std::vector<SeenRequest> seen_;
};

}  // namespace quip::test
