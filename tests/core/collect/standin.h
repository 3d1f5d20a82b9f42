// Test-only: a local HTTPS stand-in for the outside sites. A CA and a server certificate for
// every site name the tests use are made with the openssl tool once per test process; the
// client's test hooks send every host name to this server and trust the CA. Routes are keyed by
// host and path, so one server plays Reddit, X's proxy, Imgur, Giphy, Klipy, pages, media and
// the maker's service at once.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quip::test {

class StandIn {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  StandIn();
  ~StandIn();

  // Answers GET host+path (path without query) with the handler.
  void on(const std::string& host, const std::string& path, Handler handler);
  // Shorthands.
  void serve(const std::string& host, const std::string& path, std::string body, std::string type,
             int status = 200);
  void redirect(const std::string& host, const std::string& path, std::string to);

  int port() const { return port_; }
  // Requests seen, "host path" each, with the User-Agent of each.
  std::vector<std::pair<std::string, std::string>> seen() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Handler> routes_;
  std::vector<std::pair<std::string, std::string>> seen_;
};

}  // namespace quip::test
