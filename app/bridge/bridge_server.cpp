// The loopback bridge's routes and checks over the bounded HTTP server (http_server.h). Request
// handling runs on the server's workers; a bridge call waits there for its command's answer, so
// the main thread is never blocked by the network. Event streams run on threads of their own
// (at most kMaxStreams), so an open page never holds a command worker.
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
#include <list>
#include <mutex>
#include <thread>

#include "bridge/body_limits.h"
#include "bridge/content_types.h"
#include "bridge/http_range.h"
#include "bridge/sse_hub.h"
#include "dispatch/command_table.h"
#include "store/readers.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/posix_file.h"

namespace quip::app {
namespace fs = std::filesystem;

namespace {

// Serves a page's files, its commands and its event stream over one local port. start() resolves
// the asset folders, binds the port, subscribes to the event bus and only then lets requests in.
// Each request enters at Impl::handle, which checks the Host, the method and, for a POST, the
// Origin before it picks a route. A command passes through serve_command, a body read and
// run_command, which waits for the dispatcher's answer. Events go from the bus into the hub, where
// each open stream's own thread picks them up. stop() ends the sources first, so that the threads
// can finish before they are joined.
constexpr const char* kTextPlain = "text/plain; charset=utf-8";
constexpr size_t kMaxStreams = 32;
// How long a stream's thread waits for an event before it looks whether its peer has gone.
constexpr auto kStreamPoll = std::chrono::milliseconds(1000);
constexpr auto kKeepAlive = std::chrono::seconds(15);

using http::Exchange;
using http::RequestHead;
using http::Response;

// CRYPTO_memcmp takes the same time wherever the first difference lies, so the timing does not
// show how much of a guess was right. An empty value matches nothing, not even another empty one,
// so a request without a secret is refused here too.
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
  // Whole components are compared, not text: /media/a.png is inside /media, while /media2/a.png is
  // not, although its text starts the same way. The folder itself counts as inside.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Invalid UTF-8 in a string is replaced in the output; with the library's default handler dump()
// would throw instead.
std::string json_text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string random_secret_hex() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The kernel's generator as a fallback; a bridge without a secret must never start.
    UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd) std::abort();
    auto got = read_some(fd.get(), bytes, sizeof bytes);
    // A short read would leave part of the array unset, so anything but the full 32 bytes ends the
    // process.
    if (!got.ok() || *got != sizeof bytes) std::abort();
  }
  return to_hex(bytes);
}

// The state shared by the server's workers and the stream threads. The port, the scope and the
// policy text are written in start() before the server runs and only read by requests afterwards,
// so they need no lock; the list of streams changes while requests run and is guarded by
// streams_mu.
struct BridgeServer::Impl {
  Dispatcher& dispatcher;
  EventBus& events;
  BridgeOptions options;
  std::unique_ptr<http::Server> server;
  int port = 0;
  bool started = false;
  std::vector<fs::path> scope;  // canonical asset folders
  SseHub hub;
  int subscription = 0;
  std::string csp;

  // A stream's thread and its finished flag. The flag is shared because the thread sets it while
  // the list entry reads it.
  struct Stream {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex streams_mu;
  std::list<Stream> streams;

  Impl(Dispatcher& d, EventBus& e, BridgeOptions o) : dispatcher(d), events(e), options(std::move(o)) {}

  bool host_ok(const RequestHead& req) const {
    const std::string* host = req.find("Host");
    if (!host) return false;
    std::string p = std::to_string(port);
    // The port must be there and match: with port 8080, "localhost:8080" passes and "localhost"
    // alone does not.
    return *host == "127.0.0.1:" + p || *host == "localhost:" + p;
  }

  static void refuse(Exchange& ex, int status, std::string text) { ex.send(Response::text(status, std::move(text))); }

  void handle(Exchange& ex) {
    const RequestHead& req = ex.head();
    if (!host_ok(req)) return refuse(ex, 421, "Misdirected request");
    // Preflights are refused, so no page of another origin can make a bridge call.
    if (req.method == "OPTIONS") return refuse(ex, 403, "Forbidden");
    bool get = req.method == "GET" || req.method == "HEAD";
    if (req.method == "POST") {
      // A browser names the calling page's origin on writes; only our own pages may call.
      if (const std::string* origin = req.find("Origin")) {
        std::string p = std::to_string(port);
        // A request without an Origin header passes this check, as a client that is no browser may
        // send none; serve_command still asks for the secret.
        if (*origin != "http://127.0.0.1:" + p && *origin != "http://localhost:" + p) return refuse(ex, 403, "Forbidden");
      }
      if (starts_with(req.path, "/cmd/")) return serve_command(ex, req.path.substr(5));
      return refuse(ex, 404, "Not found");
    }
    if (!get) return refuse(ex, 404, "Not found");
    if (req.path == "/events") return serve_events(ex);
    if (starts_with(req.path, "/asset/")) return serve_asset(ex);
    if (req.path == "/" || req.path == "/index.html") return serve_front_end(ex, "/index.html");
    return serve_front_end(ex, req.path);
  }

  void serve_front_end(Exchange& ex, const std::string& key) {
    // With no lookup function set, each front-end path answers 404.
    std::optional<FrontEndFile> file = options.lookup ? options.lookup(key) : std::nullopt;
    if (!file) return refuse(ex, 404, "Not found");
    Response res;
    res.header("Content-Type", file->content_type)
        .header("Content-Security-Policy", csp)
        .header("Cache-Control", "no-cache")
        .header("X-Content-Type-Options", "nosniff");
    // Compressed at build time: sent as stored, never compressed again here.
    if (!file->content_encoding.empty()) res.header("Content-Encoding", file->content_encoding);
    res.body = std::move(file->bytes);
    res.head_only = ex.head().method == "HEAD";
    ex.send(std::move(res));
  }

  void serve_asset(Exchange& ex) {
    // /asset/<asset secret>/<path>, the path percent-decoded.
    std::string_view rest = std::string_view(ex.head().path).substr(7);
    // The slash that ends the secret. For /asset/<secret>/media/a.png the target becomes
    // "media/a.png" and gets its leading slash back below; a path sent with a double slash already
    // has it.
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return refuse(ex, 404, "Not found");
    if (!secrets_equal(rest.substr(0, slash), options.asset_secret)) return refuse(ex, 404, "Not found");
    std::string target(rest.substr(slash + 1));
    if (!starts_with(target, "/")) target.insert(target.begin(), '/');
    // A decoded %00 would end the path early in the C calls, so the file opened could differ from
    // the one named.
    if (target.find('\0') != std::string::npos) return refuse(ex, 404, "Not found");
    std::error_code ec;
    // Resolves symbolic links and ".." and fails when the file does not exist. The scope check
    // must come after it: a link inside an allowed folder that leads elsewhere is then judged by
    // where it leads.
    fs::path file = fs::canonical(fs::path(target), ec);
    if (ec || !fs::is_regular_file(file, ec)) return refuse(ex, 404, "Not found");
    bool allowed = std::any_of(scope.begin(), scope.end(), [&](const fs::path& f) { return is_inside(file, f); });
    if (!allowed) return refuse(ex, 404, "Not found");
    auto shared_fd = std::make_shared<const UniqueFd>(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!*shared_fd) return refuse(ex, 404, "Not found");
    // The size is taken from the open descriptor, so it belongs to the same file whose bytes are
    // sent, even if the path is replaced meanwhile.
    off_t end = ::lseek(shared_fd->get(), 0, SEEK_END);
    if (end < 0) return refuse(ex, 404, "Not found");
    uint64_t size = static_cast<uint64_t>(end);
    const std::string* range_header = ex.head().find("Range");
    std::string_view range_view = range_header ? std::string_view(*range_header) : std::string_view();
    // A null pointer stands for a request without a Range header, as opposed to one whose value is
    // empty.
    http::RangeAnswer range = http::resolve_range(range_header ? &range_view : nullptr, size);
    if (range.kind == http::RangeAnswer::Kind::Unsatisfiable) {
      Response res = Response::text(416, "The requested range is outside the file.");
      res.header("Content-Range", "bytes */" + std::to_string(size));
      return ex.send(std::move(res));
    }
    Response res;
    res.header("Content-Type", content_type_for(file)).header("Cache-Control", "no-cache").header("Accept-Ranges", "bytes");
    res.file_fd = shared_fd;
    if (range.kind == http::RangeAnswer::Kind::Partial) {
      res.status = 206;
      // The last position is inclusive, hence the minus one: start 100 and length 50 in a file of
      // 1000 bytes give "bytes 100-149/1000".
      res.header("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                      std::to_string(range.start + range.length - 1) + "/" + std::to_string(size));
      res.file_offset = range.start;
      res.file_length = range.length;
    } else {
      res.file_length = size;
    }
    res.head_only = ex.head().method == "HEAD";
    ex.send(std::move(res));
  }

  void serve_command(Exchange& ex, const std::string& name) {
    const RequestHead& req = ex.head();
    const std::string* given = req.find("x-quipstack-secret");
    // The secret is checked before the name is looked up, so a caller without it cannot learn
    // which commands exist.
    if (!given || !secrets_equal(*given, options.secret)) return refuse(ex, 403, "Forbidden");
    ex.trust();
    // The path is already decoded, so a slash written as %2F is caught here as well.
    if (name.empty() || name.find('/') != std::string::npos) return refuse(ex, 404, "Not found");
    const CommandInfo* info = find_command(name);
    if (!info || !dispatcher.is_bound(name)) return refuse(ex, 404, Dispatcher::not_found_text(name));
    uint64_t limit = body_limit(*info, req);
    // The body comes in off the worker when it does not arrive with the head; the command runs
    // once it is in.
    ex.read_body(limit, [this, name, limit](Exchange& ex, Exchange::BodyStatus status, std::string body) {
      run_command(ex, name, limit, status, std::move(body));
    });
  }

  void run_command(Exchange& ex, const std::string& name, uint64_t limit, Exchange::BodyStatus status,
                   std::string body) {
    const RequestHead& req = ex.head();
    switch (status) {
      case Exchange::BodyStatus::Ok:
        break;
      case Exchange::BodyStatus::TooLarge:
        return refuse(ex, 413, too_large_text(limit));
      case Exchange::BodyStatus::Malformed:
        return refuse(ex, 400, "The request's body is malformed.");
      case Exchange::BodyStatus::TimedOut:
        return refuse(ex, 408, "The request's body arrived too slowly.");
      case Exchange::BodyStatus::Closed:
        return refuse(ex, 400, "The request's body ended early.");
    }
    CommandCall call;
    call.name = name;
    const std::string* window = req.find("x-quipstack-window");
    // Any value other than "picker", or no header at all, counts as the main window.
    call.window = window && *window == "picker" ? "picker" : "main";
    const std::string* type_header = req.find("Content-Type");
    std::string type = lower_ascii(type_header ? *type_header : std::string());
    // A prefix test, so a type followed by parameters still selects the raw form. Any other type,
    // or none, is read as JSON.
    if (starts_with(type, "application/octet-stream")) {
      call.raw = true;
      call.bytes = std::move(body);
    } else {
      call.raw = false;
      // A command without arguments may send no body; it gets an empty object, as if "{}" had been
      // sent.
      if (body.empty()) {
        call.args = json::object();
      } else {
        auto parsed = quip::parse_json(body);
        if (!parsed.ok()) return refuse(ex, 400, parsed.error());
        if (!parsed->is_object()) return refuse(ex, 400, "The arguments must be a JSON object.");
        call.args = std::move(parsed).value();
      }
    }
    for (const auto& [header, value] : req.headers) {
      std::string key = lower_ascii(header);
      // Commands see only the x- headers, with lower-case names. The secret is held back, and the
      // window has already gone into call.window.
      if (!starts_with(key, "x-") || key == "x-quipstack-secret" || key == "x-quipstack-window") continue;
      call.headers.add(key, value);
    }
    // A promise can't be copied, so it is shared: the callback stays copyable, and the promise
    // lives until the answer is set, whichever thread does that.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    bool handled = dispatcher.dispatch(std::move(call), [promise](CommandResult r) { promise->set_value(std::move(r)); });
    if (!handled) return refuse(ex, 404, Dispatcher::not_found_text(name));
    // Blocks this thread until the command answers, so a command must call back exactly once:
    // without a call this wait has no end, and a second set_value would throw.
    CommandResult result = answer.get();
    // Answers go out uncompressed whatever the client accepts: on a loopback connection
    // compression only costs time.
    Response res;
    res.header("Cache-Control", "no-store");
    switch (result.kind()) {
      case CommandResult::Kind::Json:
      case CommandResult::Kind::JsonText:
        res.header("Content-Type", "application/json");
        res.body = std::move(result).take_json_body();
        break;
      case CommandResult::Kind::Bytes:
        res.header("Content-Type", "application/octet-stream");
        res.body = std::move(result).take_data();
        break;
      case CommandResult::Kind::Error:
        // This assignment replaces the whole response, along with the Cache-Control header set
        // above, so that header is added again.
        res = Response::text(400, result.error());
        res.header("Cache-Control", "no-store");
        break;
    }
    ex.send(std::move(res));
  }

  // Joins and drops the streams whose thread has set its flag. The caller must hold streams_mu.
  // The join is short, since setting the flag is the last thing a thread does.
  void reap_streams() {
    for (auto it = streams.begin(); it != streams.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = streams.erase(it);
      } else {
        ++it;
      }
    }
  }

  void serve_events(Exchange& ex) {
    // The secret comes in the query here because a browser's EventSource can't send headers of its
    // own.
    if (!secrets_equal(ex.head().query_param("secret"), options.secret)) return refuse(ex, 403, "Forbidden");
    ex.trust();
    // Held until the new stream is in the list, so two requests can't both take the last free
    // place. Finished streams are reaped first and don't count towards the limit.
    std::lock_guard lock(streams_mu);
    reap_streams();
    if (streams.size() >= kMaxStreams) return refuse(ex, 503, "Too many event streams are open.");
    auto conn = ex.start_stream(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}});
    // Nothing has been opened in the hub yet, so there is nothing to undo.
    if (!conn) return;
    auto client = hub.open();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([this, client, done, c = std::move(conn)]() mutable {
      run_stream(*client, *c);
      hub.close(client);
      c.reset();
      // Set last, after the client is closed and the connection released, so a reaped stream holds
      // neither.
      done->store(true);
    });
    streams.push_back({std::move(t), done});
  }

  // Writes the client's events to the connection until the hub closes the client, the peer goes
  // away or a write fails. Each write, event or keep-alive, restarts the 15 seconds, so a busy
  // stream sends no keep-alives.
  static void run_stream(SseClient& client, http::StreamConnection& conn) {
    auto last_write = std::chrono::steady_clock::now();
    std::string chunk;
    while (true) {
      SseClient::Wait w = client.next(chunk, kStreamPoll);
      if (w == SseClient::Wait::Closed) return;
      if (w == SseClient::Wait::Quiet) {
        if (conn.peer_gone()) return;
        if (std::chrono::steady_clock::now() - last_write < kKeepAlive) continue;
        // A line that starts with a colon is a comment in an event stream: it keeps the connection
        // busy but raises no event in the page.
        chunk = ": keep-alive\n\n";
      }
      if (!conn.write(chunk)) return;
      last_write = std::chrono::steady_clock::now();
    }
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
    // Files are compared in canonical form, so the folders must be too. The weak form also accepts
    // a folder that does not exist yet; one that can't be resolved is left out of the scope.
    fs::path c = fs::weakly_canonical(f, ec);
    if (!ec) m.scope.push_back(c);
  }
  m.csp = content_security_policy();
  m.server = std::make_unique<http::Server>(m.options.limits, [&m](Exchange& ex) { m.handle(ex); });
  // Binding comes before serving because host_ok and the Origin check compare with this port.
  m.port = m.server->bind_loopback();
  if (m.port <= 0) return quip::error("Couldn't start the loopback server.");
  // The event's target is ignored: each event is published to the hub under its name, whichever
  // window it was meant for.
  m.subscription = m.events.subscribe([&m](std::string_view name, const json& payload, EventTarget) {
    m.hub.publish(std::string(name), json_text(payload));
    return quip::ok_status();
  });
  m.server->start();
  m.started = true;
  return quip::ok_status();
}

void BridgeServer::stop() {
  Impl& m = *impl_;
  if (!m.started) return;
  m.started = false;
  // The order matters: first no new events arrive, then the hub wakes the stream threads with
  // Closed, then the server stops taking requests that could add streams. Only then are the
  // threads joined; they never take streams_mu, so holding it here can't block them.
  m.events.unsubscribe(m.subscription);
  m.hub.shut_down();
  m.server->stop();
  std::lock_guard lock(m.streams_mu);
  for (auto& s : m.streams) s.thread.join();
  m.streams.clear();
}

int BridgeServer::port() const { return impl_->port; }
// Holds a usable address only after start(): the port is 0 until then. The same goes for the base
// in init_script().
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
