// The task runtime behind the commands: the main thread (on which main-thread commands run, one
// at a time), a fixed pool of worker threads for task commands, and a separate, elastic blocking
// pool for inference, file work and external programs, so that a long blocking job never starves
// the workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace quip::app {

using Job = std::function<void()>;

// Where main-thread work runs. The shell implements it on the GTK main loop; QueueMainThread
// is a dedicated thread for the test server and the tests.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(Job job) = 0;
};

// A pool of threads taking jobs in order. `max_threads` above `min_threads` makes it elastic:
// a thread is added when a job arrives and none is idle, and extra threads leave after a spell
// of idleness. The destructor finishes the queued jobs, then joins.
class ThreadPool {
 public:
  ThreadPool(std::string name, size_t min_threads, size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(Job job);
  size_t thread_count() const;

 private:
  void run();
  void spawn_locked();

  std::string name_;
  size_t min_, max_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;       // started and not yet joined
  std::vector<std::thread::id> ended_;     // of those, the ones that left while idle
  size_t idle_ = 0;
  size_t live_ = 0;
  bool stopping_ = false;
};

// One thread that runs posted jobs in order: the "main thread" where no GTK loop exists.
class QueueMainThread final : public MainThread {
 public:
  QueueMainThread();
  ~QueueMainThread() override;
  void post(Job job) override;
  bool on_this_thread() const;

 private:
  ThreadPool pool_;
  std::thread::id id_;
};

class TaskRuntime {
 public:
  // workers 0: one per core (at least 2).
  explicit TaskRuntime(MainThread& main, size_t workers = 0, size_t blocking_max = 64);
  ~TaskRuntime();

  MainThread& main() { return main_; }
  ThreadPool& workers() { return *workers_; }
  ThreadPool& blocking() { return *blocking_; }

  // Starts a task on the worker pool and returns at once.
  void spawn(Job job) { workers_->post(std::move(job)); }

  // Runs `fn` on the blocking pool and waits for its value (an exception inside is rethrown
  // here). Call it from a task, never from the main thread.
  template <class F>
  auto run_blocking(F fn) -> std::invoke_result_t<F> {
    using T = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
    std::future<T> done = task->get_future();
    blocking_->post([task] { (*task)(); });
    return done.get();
  }

 private:
  MainThread& main_;
  std::unique_ptr<ThreadPool> workers_;
  std::unique_ptr<ThreadPool> blocking_;
};

}  // namespace quip::app
