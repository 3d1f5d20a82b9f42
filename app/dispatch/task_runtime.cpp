// Thread pools of the task runtime.
#include "dispatch/task_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace quip::app {
namespace {
constexpr auto kIdleExit = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(std::string name, size_t min_threads, size_t max_threads)
    : name_(std::move(name)), min_(min_threads), max_(std::max(min_threads, max_threads)) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < min_; ++i) spawn_locked();
}

ThreadPool::~ThreadPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    threads = std::move(threads_);
  }
  cv_.notify_all();
  // Joined, not only told to leave: a thread's own ending (the thread-local state libraries
  // free as it goes) must be over before the process's exit frees theirs, or both free it.
  for (std::thread& t : threads) t.join();
}

void ThreadPool::spawn_locked() {
  // Threads that left while idle have ended, or are ending: joined here, so the list stays short.
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (std::find(ended_.begin(), ended_.end(), it->get_id()) == ended_.end()) {
      ++it;
      continue;
    }
    it->join();
    it = threads_.erase(it);
  }
  ended_.clear();
  ++live_;
  std::thread& t = threads_.emplace_back([this] { run(); });
  pthread_setname_np(t.native_handle(), name_.substr(0, 15).c_str());
}

void ThreadPool::post(Job job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    // A pool being destroyed starts no thread it would not join; its last threads run the job.
    if (!stopping_ && idle_ < jobs_.size() && live_ < max_) spawn_locked();
  }
  cv_.notify_one();
}

size_t ThreadPool::thread_count() const {
  std::lock_guard lock(mu_);
  return live_;
}

void ThreadPool::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    bool woke = cv_.wait_for(lock, kIdleExit, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woke) {
      // An extra thread that found nothing to do leaves.
      if (live_ > min_ && !stopping_) {
        --live_;
        ended_.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
    if (jobs_.empty()) {  // stopping with nothing left
      --live_;
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

QueueMainThread::QueueMainThread() : pool_("main", 1, 1) {
  std::promise<std::thread::id> id;
  auto f = id.get_future();
  pool_.post([&id] { id.set_value(std::this_thread::get_id()); });
  id_ = f.get();
}

QueueMainThread::~QueueMainThread() = default;

void QueueMainThread::post(Job job) { pool_.post(std::move(job)); }

bool QueueMainThread::on_this_thread() const { return std::this_thread::get_id() == id_; }

TaskRuntime::TaskRuntime(MainThread& main, size_t workers, size_t blocking_max) : main_(main) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_ = std::make_unique<ThreadPool>("worker", workers, workers);
  blocking_ = std::make_unique<ThreadPool>("blocking", 0, std::max<size_t>(1, blocking_max));
}

TaskRuntime::~TaskRuntime() {
  // Workers may wait on blocking jobs: finish them first.
  workers_.reset();
  blocking_.reset();
}

}  // namespace quip::app
