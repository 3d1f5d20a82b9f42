// Test-only: a plain-HTTP stand-in for the maker's service on 127.0.0.1 (random port), serving
// "/models/<name>" from routes the test sets, streamed in chunks, with failures on request.
// Sets QUIPSTACK_SERVICE_URL (and QUIP_TEST=1) for its lifetime.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quip::test {

struct ServedFile {
  int status = 200;
  std::string body;             // used unless `file` or `zeros` is set
  std::filesystem::path file;   // a real file streamed from disk
  uint64_t zeros = 0;           // that many zero bytes
  size_t chunk = 64 * 1024;
  std::chrono::milliseconds chunk_delay{0};
  uint64_t break_after = UINT64_MAX;  // close the connection after this many body bytes
  bool hold = false;                  // wait for release() before the first byte
};

class ModelServer {
 public:
  ModelServer();
  ~ModelServer();

  void serve(const std::string& name, ServedFile file);
  void serve_body(const std::string& name, std::string body) { serve(name, ServedFile{.body = std::move(body)}); }
  void release();  // lets held responses go on
  // The paths requested, in order, and the user agent of the last request.
  std::vector<std::string> requests() const;
  std::string last_user_agent() const;
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, ServedFile> files_;
  std::vector<std::string> requests_;
  std::string user_agent_;
};

}  // namespace quip::test
