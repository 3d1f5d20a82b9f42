/*
 * Runs a loopback HTTP server on its own thread and answers GET requests under /models/ from a
 * table that serve() fills, logging each path and the latest User-Agent. Handlers run on server
 * threads, so one mutex guards the table, the log and the release flag. Construction returns only
 * once the server is running and the environment points at it.
 */
#include "model_server.h"

#include <cstdlib>
#include <fstream>

namespace quip::test {

ModelServer::ModelServer() {
  server_.Get(R"(/models/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    ServedFile f;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req.path);
      user_agent_ = req.get_header_value("User-Agent");
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        res.set_content("no such model", "text/plain");
        return;
      }
      // Copied so that the body streams without the table's lock, and a later serve() cannot
      // change a reply under way.
      f = it->second;
    }
    res.status = f.status;
    if (f.status >= 400) {
      res.set_content("refused", "text/plain");
      return;
    }
    // A nonzero zeros wins over a file, and a file over the body.
    uint64_t length = f.zeros ? f.zeros : f.file.empty() ? f.body.size() : std::filesystem::file_size(f.file);
    auto in = f.file.empty() ? nullptr : std::make_shared<std::ifstream>(f.file, std::ios::binary);
    res.set_content_provider(
        length, "application/octet-stream",
        [this, f, in](size_t offset, size_t length, httplib::DataSink& sink) {
          // The flag stays set, so downloads begun after release() do not wait.
          if (f.hold) {
            std::unique_lock lock(mu_);
            released_cv_.wait(lock, [this] { return released_; });
          }
          if (offset >= f.break_after) return false;
          if (f.chunk_delay.count()) std::this_thread::sleep_for(f.chunk_delay);
          // With 100 bytes, chunk 64 and break_after 80, the calls send 64, then 16, then abort at
          // offset 80.
          size_t n = std::min<uint64_t>({length, f.chunk, f.break_after - offset});
          std::string buf;
          if (f.zeros) {
            buf.assign(n, '\0');
          } else if (in) {
            buf.resize(n);
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buf.data(), static_cast<std::streamsize>(n));
          } else {
            buf = f.body.substr(offset, n);
          }
          return sink.write(buf.data(), buf.size());
        });
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::setenv("QUIP_TEST", "1", 1);
  ::setenv("QUIPSTACK_SERVICE_URL", base().c_str(), 1);
}

ModelServer::~ModelServer() {
  // A held download would otherwise keep its handler waiting and the join below from finishing.
  release();
  server_.stop();
  thread_.join();
  ::unsetenv("QUIPSTACK_SERVICE_URL");
}

void ModelServer::serve(const std::string& name, ServedFile file) {
  std::lock_guard lock(mu_);
  files_[name] = std::move(file);
}

void ModelServer::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  released_cv_.notify_all();
}

std::vector<std::string> ModelServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string ModelServer::last_user_agent() const {
  std::lock_guard lock(mu_);
  return user_agent_;
}

}  // namespace quip::test
