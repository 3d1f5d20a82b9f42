/*
 * Runs a local HTTPS server that plays many sites by looking up each GET under "host path", with
 * the port cut off the Host header. The constructor starts the server on a free port and publishes
 * that port and the CA through environment variables, so it must run before the client under test
 * reads them. Requests are recorded whether or not a route matches, and unmatched ones get a 404.
 * One mutex guards both routes and records, because the server's threads use them while the test
 * adds or reads.
 */
#include "standin.h"

#include "support/test_pki.h"

namespace quip::test {

StandIn::StandIn() {
  const auto& pki = test_pki();
  server_ = std::make_unique<httplib::SSLServer>((pki / "server.pem").c_str(), (pki / "key.pem").c_str());
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    if (auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    // The handler is copied under the lock and called after it is released, so a slow handler
    // blocks nobody and may itself call on() or seen().
    Handler h;
    {
      std::lock_guard lock(mu_);
      seen_.emplace_back(host + " " + req.path, req.get_header_value("User-Agent"));
      auto it = routes_.find(host + " " + req.path);
      if (it != routes_.end()) h = it->second;
    }
    if (h) h(req, res);
    else {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    }
  };
  server_->Get(".*", dispatch);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  setenv("QUIPSTACK_TEST_CONNECT_TO", ("::127.0.0.1:" + std::to_string(port_)).c_str(), 1);
  setenv("QUIPSTACK_TEST_CA_FILE", (pki / "ca.pem").c_str(), 1);
}

StandIn::~StandIn() {
  server_->stop();
  // The thread ends only once stop() has made the listen call return, so joining first would hang.
  thread_.join();
  unsetenv("QUIPSTACK_TEST_CONNECT_TO");
}

void StandIn::on(const std::string& host, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_[host + " " + path] = std::move(handler);
}

void StandIn::serve(const std::string& host, const std::string& path, std::string body, std::string type,
                    int status) {
  on(host, path, [body, type, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (type.empty()) {
      res.body = body;
    } else {
      res.set_content(body, type);
    }
  });
}

void StandIn::redirect(const std::string& host, const std::string& path, std::string to) {
  on(host, path, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); });
}

std::vector<std::pair<std::string, std::string>> StandIn::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

}  // namespace quip::test
