// Test-only: a local stand-in for the Zephora service, over plain HTTP on 127.0.0.1 or over
// HTTPS with a test CA. Routes are keyed by method and path; every request is recorded with its
// headers and body, so a test can show what reached the service and what never did.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quip::test {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string host;    // the Host header
  std::string body;
  httplib::Headers headers;
  // Every value of a header, in order.
  std::vector<std::string> all(const std::string& name) const;
};

class ZephoraStandIn {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  enum class Tls { No, Yes };

  // With Tls::Yes the client's test hooks send zephora.example and other.example (port 443) here
  // and trust the test CA.
  explicit ZephoraStandIn(Tls tls = Tls::No);
  ~ZephoraStandIn();

  void on(const std::string& method, const std::string& path, Handler handler);
  // A fixed reply; `cookies` become set-cookie headers in order.
  void reply(const std::string& method, const std::string& path, int status, std::string body,
             std::string type = "application/json", std::vector<std::string> cookies = {});
  void redirect(const std::string& method, const std::string& path, std::string to, int status = 302);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (plain servers).
  std::string origin() const;
  std::vector<SeenRequest> seen() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  mutable std::mutex mu_;
  std::map<std::string, Handler> routes_;
  std::vector<SeenRequest> seen_;
};

}  // namespace quip::test
