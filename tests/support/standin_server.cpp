/*
 * Runs an HTTP or HTTPS server on its own thread and answers requests from a table of routes that
 * the test fills in. A request passes through one dispatcher, which picks the best fitting route,
 * records the request and then runs the route's handler. Streamed answers are produced later,
 * piece by piece, when httplib asks for body bytes. The mutex guards the routes, the record and
 * the release flag, which test and server threads share. Environment changes are stacked and
 * undone by the destructor.
 */
#include "support/standin_server.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/test_pki.h"

namespace quip::test {
namespace {

bool is_method(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// How well a route fits: higher wins (host named, exact, longer prefix).
long fit(bool named_host, bool prefix, size_t length) {
  return (named_host ? 1L << 40 : 0) + (prefix ? 0 : 1L << 39) + static_cast<long>(length);
}

}  // namespace

std::optional<std::string> SeenRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

// Unlike header(), this keeps repeated headers, such as several Cookie lines; no match gives an
// empty vector.
std::vector<std::string> SeenRequest::all(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) out.push_back(v);
  return out;
}

StandInServer::StandInServer(Tls tls, const std::vector<std::string>& hosts) : tls_(tls == Tls::Yes) {
  if (tls_) {
    const auto& pki = test_pki();
    server_ = std::make_unique<httplib::SSLServer>((pki / "server.pem").c_str(), (pki / "key.pem").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Request bodies up to 256 MiB are accepted; httplib refuses larger ones before dispatch sees
  // them.
  server_->set_payload_max_length(256ull * 1024 * 1024);
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { this->dispatch(req, res); };
  // httplib also sends HEAD requests to the Get handlers, so HEAD needs no registration of its
  // own.
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  server_->Put(".*", dispatch);
  server_->Patch(".*", dispatch);
  server_->Delete(".*", dispatch);
  server_->Options(".*", dispatch);
  // Binding comes before the thread starts, so port_ is final before any request or environment
  // value uses it. The wait below makes sure that listening has begun before the constructor
  // returns and stop() can be called.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // "*" has its special meaning only as the sole entry; in a longer list it is passed on like a
  // host name.
  if (hosts == std::vector<std::string>{"*"}) take_all_hosts();
  else if (!hosts.empty()) take_hosts(hosts);
}

StandInServer::~StandInServer() {
  // Held streams must be let go first: a worker still blocked in wait_released() would keep the
  // listening thread from finishing, and join() would hang.
  release();
  server_->stop();
  thread_.join();
  // Newest first, so a variable set twice ends at its first saved value. If X was unset and became
  // "a" then "b", this restores "a" and then unsets X.
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
}

void StandInServer::on(const std::string& route, Handler handler) {
  Route r;
  std::string rest = route;
  // The first word counts as a method only if it is all capitals A to Z, so the space in "/a b"
  // stays part of the path.
  if (auto space = rest.find(' '); space != std::string::npos && is_method(rest.substr(0, space))) {
    r.method = rest.substr(0, space);
    rest = rest.substr(space + 1);
  }
  if (!rest.starts_with('/')) {
    auto slash = rest.find('/');
    r.host = rest.substr(0, slash);
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  if (rest.ends_with('*')) {
    r.prefix = true;
    rest.pop_back();
  }
  r.path = std::move(rest);
  r.handler = std::move(handler);
  std::lock_guard lock(mu_);
  // Method, host, path and prefix flag together form the key, so "/a" and "/a*" can coexist.
  // Requests already being answered keep their own copy of the old handler.
  std::erase_if(routes_, [&](const Route& o) {
    return o.method == r.method && o.host == r.host && o.path == r.path && o.prefix == r.prefix;
  });
  routes_.push_back(std::move(r));
}

void StandInServer::reply(const std::string& route, int status, std::string body, std::string type,
                          std::vector<std::string> cookies) {
  // Captures by value, because the handler runs long after the arguments are gone.
  on(route, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    // The header map allows repeated names, so several cookies become separate Set-Cookie headers.
    for (const auto& c : cookies) res.headers.emplace("Set-Cookie", c);
    if (type.empty()) res.body = body;
    else res.set_content(body, type);
  });
}

void StandInServer::redirect(const std::string& route, std::string to, int status) {
  on(route, [=](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, status); });
}

void StandInServer::stream(const std::string& route, Streamed body) {
  on(route, [this, body](const httplib::Request&, httplib::Response& res) { write_stream(body, res); });
}

// The flag is never reset: after one call, later streams pass their hold point without waiting.
void StandInServer::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  released_cv_.notify_all();
}

bool StandInServer::wait_released() {
  std::unique_lock lock(mu_);
  released_cv_.wait(lock, [this] { return released_; });
  return true;
}

void StandInServer::write_stream(const Streamed& s, httplib::Response& res) {
  res.status = s.status;
  // An error status is sent as an ordinary short reply, and the delay, hold and break settings do
  // not apply.
  if (s.status >= 400) {
    res.set_content(s.body.empty() ? "refused" : s.body, "text/plain");
    return;
  }
  // The source is chosen in the order zeros, file, body. The stream is held by a shared pointer
  // because the provider lambdas must be copyable, which an ifstream is not.
  uint64_t length = s.zeros ? s.zeros : s.file.empty() ? s.body.size() : std::filesystem::file_size(s.file);
  auto in = s.file.empty() ? nullptr : std::make_shared<std::ifstream>(s.file, std::ios::binary);
  // Reads the piece at `offset` (at most `room` bytes), or nothing when the reply is to end here.
  auto piece = [this, s, in, length](size_t offset, size_t room) -> std::optional<std::string> {
    // The hold is checked before the break, so a reply with both at the same offset stalls first
    // and closes after the release.
    if (offset >= s.hold_at) wait_released();
    if (offset >= s.break_after || offset >= length) return std::nullopt;
    if (s.chunk_delay.count()) std::this_thread::sleep_for(s.chunk_delay);
    // With a 10-byte body, chunk 4, hold_at 3 and break_after 8, the pieces are 3 bytes, a wait, 4
    // bytes, then 1 byte; at offset 8 the reply ends. Cutting at the hold point gets the earlier
    // bytes sent before the wait.
    size_t n = std::min<uint64_t>({room, s.chunk, s.break_after - offset, length - offset});
    if (s.hold_at > offset) n = std::min<uint64_t>(n, s.hold_at - offset);
    std::string buf;
    if (s.zeros) {
      buf.assign(n, '\0');
    } else if (in) {
      buf.resize(n);
      in->seekg(static_cast<std::streamoff>(offset));
      in->read(buf.data(), static_cast<std::streamsize>(n));
    } else {
      buf = s.body.substr(offset, n);
    }
    return buf;
  };
  if (s.chunked) {
    // done() writes the closing chunk once the full length is out. An early break returns false
    // instead, so the client sees a chunked body without its end.
    res.set_chunked_content_provider(s.type, [piece, length](size_t offset, httplib::DataSink& sink) {
      if (offset >= length) {
        sink.done();
        return true;
      }
      auto buf = piece(offset, SIZE_MAX);
      return buf && sink.write(buf->data(), buf->size());
    });
    return;
  }
  // The full length is announced even when break_after is smaller, so the client can tell that the
  // body was cut short.
  res.set_content_provider(length, s.type, [piece](size_t offset, size_t room, httplib::DataSink& sink) {
    auto buf = piece(offset, room);
    return buf && sink.write(buf->data(), buf->size());
  });
}

void StandInServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seen{req.method, req.get_header_value("Host"), "", req.path, req.target, req.headers, req.body};
  seen.host = seen.authority;
  // Strips the port but leaves IPv6 brackets intact: "[::1]:80" becomes "[::1]", while a bare
  // "[::1]" has a bracket after its last colon and stays whole.
  if (auto colon = seen.host.rfind(':'); colon != std::string::npos && seen.host.find(']', colon) == std::string::npos)
    seen.host.resize(colon);
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  Handler h;
  {
    std::lock_guard lock(mu_);
    long best = -1;
    for (const auto& r : routes_) {
      if (!r.method.empty() && r.method != method) continue;
      if (!r.host.empty() && r.host != seen.host) continue;
      if (r.prefix ? !req.path.starts_with(r.path) : req.path != r.path) continue;
      long f = fit(!r.host.empty(), r.prefix, r.path.size());
      // Strictly greater, so on a tie the route added earlier wins, for instance between "/a" and
      // "GET /a".
      if (f > best) {
        best = f;
        h = r.handler;
      }
    }
    // Recorded before the handler runs, so a test can see a request whose answer is still held, as
    // well as one that ends in 404.
    seen_.push_back(std::move(seen));
  }
  // Runs outside the lock, on a copy of the handler, so that a handler may itself call on() or
  // seen() without deadlock.
  if (h) {
    h(req, res);
  } else {
    res.status = 404;
    res.set_content("no such page", "text/plain");
  }
}

void StandInServer::take_all_hosts() {
  // The host and port to match are left empty, which stands for any; the rest is the address to
  // connect to instead.
  set_env("QUIPSTACK_TEST_CONNECT_TO", "::127.0.0.1:" + std::to_string(port_));
  set_env("QUIPSTACK_TEST_CA_FILE", (test_pki() / "ca.pem").string());
}

void StandInServer::take_hosts(const std::vector<std::string>& hosts) {
  std::string to;
  for (const auto& h : hosts) to += (to.empty() ? "" : ";") + h + ":443:127.0.0.1:" + std::to_string(port_);
  set_env("QUIPSTACK_TEST_CONNECT_TO", to);
  set_env("QUIPSTACK_TEST_CA_FILE", (test_pki() / "ca.pem").string());
}

void StandInServer::set_env(const std::string& name, const std::string& value) {
  // The old value is copied before setenv, which may invalidate the pointer; nullopt records that
  // the variable was unset.
  const char* before = std::getenv(name.c_str());
  saved_env_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::string StandInServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy taken under the lock, since server threads may append while the test reads.
std::vector<SeenRequest> StandInServer::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<std::string> StandInServer::paths() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : seen_) out.push_back(r.path);
  return out;
}

}  // namespace quip::test
