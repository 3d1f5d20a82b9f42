// Server-Sent Events fan-out: each open /events stream is a client with its own queue; a
// published event is appended to every queue as "event: <name>\ndata: <json>\n\n". A slow
// page cannot hold up an emitter: a queue that grows beyond its bound drops that client.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quip::app {

class SseClient {
 public:
  enum class Wait { Chunk, Quiet, Closed };
  // Waits up to `timeout` for the next chunk: the opening comment first, then every queued
  // event at once. Quiet when nothing came, so the caller can check its connection and send a
  // keep-alive comment after a long silence.
  Wait next(std::string& chunk, std::chrono::milliseconds timeout);
  void push(std::string chunk);
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  size_t queued_bytes_ = 0;
  bool closed_ = false;
  bool greeted_ = false;
};

class SseHub {
 public:
  std::shared_ptr<SseClient> open();
  void close(const std::shared_ptr<SseClient>& client);
  void publish(const std::string& name, const std::string& payload_json);
  void shut_down();
  size_t client_count() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<SseClient>> clients_;
  bool down_ = false;
};

}  // namespace quip::app
