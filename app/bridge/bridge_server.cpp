// The loopback bridge on cpp-httplib. Request handling runs on the server's own thread pool;
// a bridge call waits there for its command's answer, so the main thread is never blocked by
// the network.
#include "bridge/bridge_server.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "bridge/content_types.h"
#include "bridge/sse_hub.h"
#include "store/readers.h"
#include "util/files.h"

namespace quip::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTextPlain = "text/plain; charset=utf-8";

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// True when `path` lies inside `folder` (both canonical), component by component.
bool is_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::string json_text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string random_secret_hex() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The kernel's generator as a fallback; a bridge without a secret must never start.
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) std::abort();
    ::close(fd);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

struct BridgeServer::Impl {
  Dispatcher& dispatcher;
  EventBus& events;
  BridgeOptions options;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool started = false;
  std::vector<fs::path> scope;  // canonical asset folders
  SseHub hub;
  int subscription = 0;

  Impl(Dispatcher& d, EventBus& e, BridgeOptions o) : dispatcher(d), events(e), options(std::move(o)) {}

  bool host_ok(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  void refuse(httplib::Response& res, int status, std::string text) {
    res.status = status;
    res.set_content(std::move(text), kTextPlain);
  }

  void serve_front_end(const std::string& key, httplib::Response& res, const std::string& csp) {
    std::optional<FrontEndFile> file = options.lookup ? options.lookup(key) : std::nullopt;
    if (!file) return refuse(res, 404, "Not found");
    res.set_header("Content-Security-Policy", csp);
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (!file->content_encoding.empty()) res.set_header("Content-Encoding", file->content_encoding);
    res.set_content(std::move(file->bytes), file->content_type.c_str());
  }

  void serve_asset(const httplib::Request& req, httplib::Response& res) {
    if (!secrets_equal(req.matches[1].str(), options.asset_secret)) return refuse(res, 404, "Not found");
    std::string rest = req.matches[2].str();
    if (!starts_with(rest, "/")) rest.insert(rest.begin(), '/');
    if (rest.find('\0') != std::string::npos) return refuse(res, 404, "Not found");
    std::error_code ec;
    fs::path file = fs::canonical(fs::path(rest), ec);
    if (ec || !fs::is_regular_file(file, ec)) return refuse(res, 404, "Not found");
    bool allowed = std::any_of(scope.begin(), scope.end(), [&](const fs::path& f) { return is_inside(file, f); });
    if (!allowed) return refuse(res, 404, "Not found");
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse(res, 404, "Not found");
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) {
      ::close(fd);
      return refuse(res, 404, "Not found");
    }
    auto shared_fd = std::shared_ptr<int>(new int(fd), [](int* p) {
      ::close(*p);
      delete p;
    });
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(
        static_cast<size_t>(size), content_type_for(file).c_str(),
        [shared_fd](size_t offset, size_t length, httplib::DataSink& sink) {
          std::string buf(std::min<size_t>(length, 256 * 1024), '\0');
          ssize_t n = ::pread(*shared_fd, buf.data(), buf.size(), static_cast<off_t>(offset));
          if (n <= 0) return false;
          return sink.write(buf.data(), static_cast<size_t>(n));
        });
  }

  void serve_command(const httplib::Request& req, httplib::Response& res) {
    if (!secrets_equal(req.get_header_value("x-quipstack-secret"), options.secret)) {
      return refuse(res, 403, "Forbidden");
    }
    CommandCall call;
    call.name = req.matches[1].str();
    std::string window = req.get_header_value("x-quipstack-window");
    call.window = window == "picker" ? "picker" : "main";
    std::string type = lower_ascii(req.get_header_value("Content-Type"));
    if (starts_with(type, "application/octet-stream")) {
      call.raw = true;
      call.bytes = req.body;
    } else {
      call.raw = false;
      if (req.body.empty()) {
        call.args = json::object();
      } else {
        auto parsed = quip::parse_json(req.body);
        if (!parsed.ok()) return refuse(res, 400, parsed.error());
        if (!parsed->is_object()) return refuse(res, 400, "The arguments must be a JSON object.");
        call.args = std::move(parsed).value();
      }
    }
    for (const auto& [name, value] : req.headers) {
      std::string key = lower_ascii(name);
      if (!starts_with(key, "x-") || key == "x-quipstack-secret" || key == "x-quipstack-window") continue;
      call.headers.add(key, value);
    }
    std::string name = call.name;
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    bool handled = dispatcher.dispatch(std::move(call), [promise](CommandResult r) { promise->set_value(std::move(r)); });
    if (!handled) return refuse(res, 404, Dispatcher::not_found_text(name));
    CommandResult result = answer.get();
    res.set_header("Cache-Control", "no-store");
    switch (result.kind()) {
      case CommandResult::Kind::Json:
        res.status = 200;
        res.set_content(json_text(result.value()), "application/json");
        break;
      case CommandResult::Kind::JsonText:
        res.status = 200;
        res.set_content(result.text(), "application/json");
        break;
      case CommandResult::Kind::Bytes:
        res.status = 200;
        res.set_content(result.data(), "application/octet-stream");
        break;
      case CommandResult::Kind::Error:
        refuse(res, 400, result.error());
        break;
    }
  }

  void serve_events(const httplib::Request& req, httplib::Response& res) {
    if (!secrets_equal(req.get_param_value("secret"), options.secret)) return refuse(res, 403, "Forbidden");
    auto client = hub.open();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client](size_t, httplib::DataSink& sink) {
          std::string chunk;
          if (!client->next(chunk)) return false;
          return sink.write(chunk.data(), chunk.size());
        },
        [this, client](bool) { hub.close(client); });
  }
};

BridgeServer::BridgeServer(Dispatcher& dispatcher, EventBus& events, BridgeOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, events, std::move(options))) {
  if (impl_->options.secret.empty()) impl_->options.secret = random_secret_hex();
  if (impl_->options.asset_secret.empty()) impl_->options.asset_secret = random_secret_hex();
}

BridgeServer::~BridgeServer() { stop(); }

std::string BridgeServer::content_security_policy() const {
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; media-src 'self' data: blob:; font-src 'self' data:; "
         "connect-src 'self' http: https: ws: wss:; worker-src 'self' blob:; object-src 'none'; "
         "base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
}

quip::Status BridgeServer::start() {
  Impl& m = *impl_;
  if (m.started) return quip::ok_status();
  for (const fs::path& f : m.options.asset_scope) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(f, ec);
    if (!ec) m.scope.push_back(c);
  }
  auto& svr = m.server;
  svr.new_task_queue = [] { return new httplib::ThreadPool(48); };
  svr.set_payload_max_length(m.options.max_body_bytes);
  svr.set_keep_alive_max_count(1000);
  svr.set_tcp_nodelay(true);  // small answers go out at once, not after a delayed ACK
  svr.set_pre_routing_handler([&m](const httplib::Request& req, httplib::Response& res) {
    if (!m.host_ok(req)) {
      m.refuse(res, 421, "Misdirected request");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Preflights are refused, so no page of another origin can make a bridge call.
    if (req.method == "OPTIONS") {
      m.refuse(res, 403, "Forbidden");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A browser names the calling page's origin on writes; only our own pages may call.
    if (req.method == "POST" && req.has_header("Origin")) {
      std::string origin = req.get_header_value("Origin");
      std::string p = std::to_string(m.port);
      if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) {
        m.refuse(res, 403, "Forbidden");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  std::string csp = content_security_policy();
  svr.Post(R"(/cmd/([^/]+))", [&m](const httplib::Request& req, httplib::Response& res) { m.serve_command(req, res); });
  svr.Get("/events", [&m](const httplib::Request& req, httplib::Response& res) { m.serve_events(req, res); });
  svr.Get(R"(/asset/([^/]+)/(.*))", [&m](const httplib::Request& req, httplib::Response& res) { m.serve_asset(req, res); });
  svr.Get(R"(/|/index\.html)", [&m, csp](const httplib::Request&, httplib::Response& res) {
    m.serve_front_end("/index.html", res, csp);
  });
  svr.Get(R"(/.*)", [&m, csp](const httplib::Request& req, httplib::Response& res) {
    m.serve_front_end(req.path, res, csp);
  });

  m.port = svr.bind_to_any_port("127.0.0.1");
  if (m.port <= 0) return quip::error("Couldn't start the loopback server.");
  m.subscription = m.events.subscribe([&m](std::string_view name, const json& payload, EventTarget) {
    m.hub.publish(std::string(name), json_text(payload));
    return quip::ok_status();
  });
  m.thread = std::thread([&svr] { svr.listen_after_bind(); });
  m.started = true;
  return quip::ok_status();
}

void BridgeServer::stop() {
  Impl& m = *impl_;
  if (!m.started) return;
  m.started = false;
  m.events.unsubscribe(m.subscription);
  m.hub.shut_down();
  m.server.stop();
  if (m.thread.joinable()) m.thread.join();
}

int BridgeServer::port() const { return impl_->port; }
std::string BridgeServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
const std::string& BridgeServer::secret() const { return impl_->options.secret; }
const std::string& BridgeServer::asset_secret() const { return impl_->options.asset_secret; }

std::string BridgeServer::init_script(std::string_view window) const {
  json cfg = json::object();
  cfg["secret"] = secret();
  cfg["assetSecret"] = asset_secret();
  cfg["base"] = base_url();
  cfg["window"] = window == "picker" ? "picker" : "main";
  cfg["platform"] = "linux";
  return "window.__QUIPSTACK__ = " + json_text(cfg) + ";";
}

}  // namespace quip::app
