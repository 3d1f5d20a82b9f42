// Test-only: the one local stand-in for outside HTTP and HTTPS services (sites, the maker's
// service, Zephora, release downloads). It listens on 127.0.0.1 (a free port), plain or with
// the test PKI's certificate, answers from routes the test sets, records every request, and can
// point the HTTP client's test hooks at itself for its lifetime. Streamed answers cover what a
// client must survive: slow chunks, a length with no end, a connection closed early, a reply
// held until the test lets it go.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quip::test {

// One request as the stand-in received it.
struct SeenRequest {
  std::string method;
  std::string authority;  // the Host header as sent ("127.0.0.1:4711", "api.quipstack.app")
  std::string host;       // the same without its port
  std::string path;       // without the query
  std::string target;     // path and query as sent
  httplib::Headers headers;
  std::string body;
  // The first value of header `name` (any case), or nothing.
  std::optional<std::string> header(const std::string& name) const;
  // Every value of header `name`, in order.
  std::vector<std::string> all(const std::string& name) const;
};

// A body sent in pieces, with the failures a download must survive.
struct Streamed {
  int status = 200;
  std::string type = "application/octet-stream";
  std::string body;            // used unless `file` or `zeros` is set
  std::filesystem::path file;  // a real file read from disk as it goes
  uint64_t zeros = 0;          // that many zero bytes
  size_t chunk = 64 * 1024;
  std::chrono::milliseconds chunk_delay{0};
  // Waits for release() (or the server's end) before the first byte at or past this offset:
  // 0 holds the whole reply, 3 sends three bytes and stalls.
  uint64_t hold_at = UINT64_MAX;
  uint64_t break_after = UINT64_MAX;  // closes the connection after this many body bytes
  bool chunked = false;               // chunked transfer, no length announced
};

class StandInServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  enum class Tls { No, Yes };

  // With `hosts`, the client's test hooks send those names here at once (see take_hosts; "*"
  // alone sends every name, as take_all_hosts).
  explicit StandInServer(Tls tls = Tls::No, const std::vector<std::string>& hosts = {});
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  // A route is "[METHOD ][host]/path", e.g. "POST /api/cut", "GET www.reddit.com/r/memes",
  // "/api/describe" (any method, any host). A path ending in '*' matches every path that
  // starts with the rest. Exact routes win over prefixes, a longer prefix over a shorter one,
  // a route naming a host over one that does not. A later route of the same key replaces the
  // earlier. Requests no route takes are answered 404 "no such page".
  void on(const std::string& route, Handler handler);
  // A fixed answer; an empty `type` sends no Content-Type. `cookies` become Set-Cookie headers.
  void reply(const std::string& route, int status, std::string body, std::string type = "application/json",
             std::vector<std::string> cookies = {});
  void redirect(const std::string& route, std::string to, int status = 302);
  void stream(const std::string& route, Streamed body);
  // Lets held streams go on.
  void release();

  // The client's test hooks send every host name (any port) here and trust the test CA, until
  // this server ends.
  void take_all_hosts();
  // The same for the named hosts on port 443 only.
  void take_hosts(const std::vector<std::string>& hosts);
  // Sets an environment variable until this server ends (then the earlier value comes back).
  void set_env(const std::string& name, const std::string& value);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string origin() const;
  std::string url(const std::string& path) const { return origin() + path; }
  std::vector<SeenRequest> seen() const;
  // The paths requested, in order.
  std::vector<std::string> paths() const;

 private:
  struct Route {
    std::string method;  // empty: any
    std::string host;    // empty: any
    std::string path;
    bool prefix = false;
    Handler handler;
  };
  void dispatch(const httplib::Request& req, httplib::Response& res);
  void write_stream(const Streamed& s, httplib::Response& res);
  bool wait_released();

  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<Route> routes_;
  std::vector<SeenRequest> seen_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace quip::test
