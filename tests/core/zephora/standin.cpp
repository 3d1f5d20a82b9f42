/*
 * An HTTP server runs inside the test process on its own thread, and one catch-all handler for GET
 * and POST records the request, then runs the handler set for its method and path or answers 404.
 * The test's thread sets routes and reads the record while the server's threads use both, so mu_
 * guards each access. Construction binds a port, starts the thread and waits until the server
 * runs; destruction stops the server first, since join() would otherwise wait forever.
 */
#include "standin.h"

#include "support/test_pki.h"

namespace quip::test {

std::vector<std::string> SeenRequest::all(const std::string& name) const {
  std::vector<std::string> out;
  // httplib's header map is a multimap that ignores case, so "cookie" also finds "Cookie", and
  // repeated headers keep their order.
  auto [b, e] = headers.equal_range(name);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

ZephoraStandIn::ZephoraStandIn(Tls tls) : tls_(tls == Tls::Yes) {
  if (tls_) {
    server_ = std::make_unique<httplib::SSLServer>((test_pki() / "server.pem").c_str(), (test_pki() / "key.pem").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Handler h;
    {
      std::lock_guard lock(mu_);
      seen_.push_back({req.method, req.target, req.get_header_value("Host"), req.body, req.headers});
      // The key leaves out the query, so GET /a?x=1 finds the route "GET /a". The handler is
      // copied here and run after the lock is released, so it may itself call on() or seen().
      auto it = routes_.find(req.method + " " + req.path);
      if (it != routes_.end()) h = it->second;
    }
    if (h) {
      h(req, res);
    } else {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    }
  };
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (tls_) {
    std::string p = std::to_string(port_);
    setenv("QUIPSTACK_TEST_CONNECT_TO",
           ("zephora.example:443:127.0.0.1:" + p + ";other.example:443:127.0.0.1:" + p).c_str(), 1);
    setenv("QUIPSTACK_TEST_CA_FILE", (test_pki() / "ca.pem").c_str(), 1);
  }
}

ZephoraStandIn::~ZephoraStandIn() {
  server_->stop();
  thread_.join();
  if (tls_) unsetenv("QUIPSTACK_TEST_CONNECT_TO");
}

void ZephoraStandIn::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  // A later call for the same key replaces the handler, so a test can change an answer midway.
  routes_[method + " " + path] = std::move(handler);
}

void ZephoraStandIn::reply(const std::string& method, const std::string& path, int status, std::string body,
                           std::string type, std::vector<std::string> cookies) {
  // Captures by value, because the handler runs after this call's arguments are gone.
  on(method, path, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    for (const auto& c : cookies) res.headers.emplace("Set-Cookie", c);
    res.set_content(body, type);
  });
}

void ZephoraStandIn::redirect(const std::string& method, const std::string& path, std::string to, int status) {
  on(method, path, [=](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, status); });
}

std::string ZephoraStandIn::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<SeenRequest> ZephoraStandIn::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

}  // namespace quip::test
