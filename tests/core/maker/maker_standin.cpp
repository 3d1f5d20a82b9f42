/*
 * Runs a TLS server on a loopback port in its own thread and steers the HTTP client to it through
 * two environment variables. Requests reach one dispatch lambda, which records them and then looks
 * up a handler by exact path. Tests set handlers and read the records from their own thread, so
 * mu_ guards both. The constructor returns once the server is running, and the destructor stops it
 * before joining the thread.
 */
#include "maker_standin.h"

#include <strings.h>

#include <chrono>

#include "support/test_pki.h"

namespace quip::test {

// Scans instead of calling find(), since the map's order tells upper from lower case.
std::optional<std::string> SeenRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

MakerStandIn::MakerStandIn() {
  const auto& pki = test_pki();
  server_ = std::make_unique<httplib::SSLServer>((pki / "server.pem").c_str(), (pki / "key.pem").c_str());
  server_->set_payload_max_length(256ull * 1024 * 1024);
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.get_header_value("Host"), req.path, {}, req.body};
    // Drops the port, so "host:8443" is recorded as "host".
    if (auto colon = seen.host.rfind(':'); colon != std::string::npos) seen.host.resize(colon);
    for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
    // The handler is copied under the lock but called after its release, so a slow one does not
    // hold up on() or seen().
    Handler h;
    {
      std::lock_guard lock(mu_);
      seen_.push_back(std::move(seen));
      auto it = routes_.find(req.path);
      if (it != routes_.end()) h = it->second;
    }
    if (h) {
      h(req, res);
    } else {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    }
  };
  server_->Post(".*", dispatch);
  server_->Get(".*", dispatch);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  setenv("QUIPSTACK_TEST_CONNECT_TO", ("::127.0.0.1:" + std::to_string(port_)).c_str(), 1);
  setenv("QUIPSTACK_TEST_CA_FILE", (pki / "ca.pem").c_str(), 1);
}

MakerStandIn::~MakerStandIn() {
  server_->stop();
  thread_.join();
  unsetenv("QUIPSTACK_TEST_CONNECT_TO");
}

void MakerStandIn::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(handler);
}

void MakerStandIn::answer(const std::string& path, int status, std::string body, std::string type) {
  on(path, [status, body = std::move(body), type = std::move(type)](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    // Without a type the body is set directly, which leaves out the Content-Type header.
    if (type.empty()) res.body = body;
    else res.set_content(body, type);
  });
}

std::vector<SeenRequest> MakerStandIn::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

}  // namespace quip::test
