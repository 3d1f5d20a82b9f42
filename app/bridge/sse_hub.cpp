// Event stream queues.
#include "bridge/sse_hub.h"

#include <algorithm>
#include <chrono>

namespace quip::app {
namespace {
// Publishers append finished event text to per-client queues, and next hands a whole queue over as
// one chunk. The hub's lock guards the client list, each client's own lock its queue and flags.
// publish takes the hub's lock first, then each client's; no client method calls the hub, so the
// two cannot deadlock.
constexpr size_t kMaxQueuedBytes = 64u << 20;
}  // namespace

SseClient::Wait SseClient::next(std::string& chunk, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!greeted_) {
    // An opening comment lets the page's EventSource report the stream as open at once.
    greeted_ = true;
    chunk = ": connected\n\n";
    return Wait::Chunk;
  }
  cv_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
  // Closing wins over queued events: whatever is still in the queue is not delivered.
  if (closed_) return Wait::Closed;
  if (queue_.empty()) return Wait::Quiet;
  chunk.clear();
  while (!queue_.empty()) {
    chunk += queue_.front();
    queue_.pop_front();
  }
  queued_bytes_ = 0;
  return Wait::Chunk;
}

void SseClient::push(std::string chunk) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    queued_bytes_ += chunk.size();
    // The new chunk is already counted, so exactly 64 MiB still fits and one byte more closes the
    // client.
    if (queued_bytes_ > kMaxQueuedBytes) {
      closed_ = true;
      queue_.clear();
    } else {
      queue_.push_back(std::move(chunk));
    }
  }
  cv_.notify_all();
}

void SseClient::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::shared_ptr<SseClient> SseHub::open() {
  auto c = std::make_shared<SseClient>();
  std::lock_guard lock(mu_);
  // After shut_down a new client is born closed: its first next still gives the greeting, the
  // second Closed.
  if (down_) {
    c->close();
  } else {
    clients_.push_back(c);
  }
  return c;
}

void SseHub::close(const std::shared_ptr<SseClient>& client) {
  client->close();
  std::lock_guard lock(mu_);
  std::erase(clients_, client);
}

void SseHub::publish(const std::string& name, const std::string& payload_json) {
  // Event names are ours; the payload is one line of compact JSON, so no "data:" splitting.
  std::string chunk = "event: " + name + "\ndata: " + payload_json + "\n\n";
  std::lock_guard lock(mu_);
  for (auto& c : clients_) c->push(chunk);
}

void SseHub::shut_down() {
  std::vector<std::shared_ptr<SseClient>> all;
  {
    std::lock_guard lock(mu_);
    down_ = true;
    all.swap(clients_);
  }
  for (auto& c : all) c->close();
}

size_t SseHub::client_count() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

}  // namespace quip::app
