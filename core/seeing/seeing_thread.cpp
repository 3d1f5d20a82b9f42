// The seeing thread's loop and its start. A failure nobody asked for is only written to the
// standard error stream; the loop tries again after its sleep.
#include "seeing/seeing_thread.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "models/model_status.h"
#include "models/model_tables.h"
#include "util/files.h"

namespace quip::seeing {
namespace {

constexpr size_t kThreadStack = 2 * 1024 * 1024;

struct ThreadStart {
  SeeingContext ctx;
  SeeingLoopOptions options;
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // Named from inside: a detached thread's handle may be gone by the time its creator looks.
  pthread_setname_np(pthread_self(), "seeing");
  seeing_loop(std::move(start->ctx), std::move(start->options));
  return nullptr;
}

void report_line(const SeeingLoopOptions& options, const std::string& line) {
  if (options.report) {
    options.report(line);
    return;
  }
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void SeeingStop::request() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
}

bool SeeingStop::requested() const {
  std::lock_guard lock(mu_);
  return stop_;
}

bool SeeingStop::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, duration, [this] { return stop_; });
}

void SeeingStop::mark_finished() {
  {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  cv_.notify_all();
}

void SeeingStop::wait_finished() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return finished_; });
}

bool seeing_pass(SeeingContext& ctx, const SeeingLoopOptions& options) {
  if (models::model_files_status(ctx.models_dir, models::search_model_files()).ready) {
    // An exception (memory exhausted on a huge picture, say) must not end the process from a
    // thread nobody watches: it is reported and retried like any failed round.
    quip::Result<bool> round = false;
    try {
      round = index_round(ctx);
    } catch (const std::exception& e) {
      round = quip::error(e.what());
    }
    if (round.ok() && *round) return true;
    if (!round.ok()) report_line(options, "seeing: " + round.error());
  }
  // Nothing to do, not ready or failed: the models are not kept while the thread sleeps.
  std::unique_ptr<PictureModels> dropped;
  {
    std::lock_guard lock(ctx.seeing->picture_models_mu);
    dropped = std::move(ctx.seeing->picture_models);
  }
  return false;
}

void seeing_loop(SeeingContext ctx, SeeingLoopOptions options) {
  while (true) {
    if (options.stop && options.stop->requested()) break;
    if (seeing_pass(ctx, options)) continue;
    if (options.stop) {
      if (!options.stop->sleep_for(options.idle_sleep)) break;
    } else {
      std::this_thread::sleep_for(options.idle_sleep);
    }
  }
  if (options.stop) options.stop->mark_finished();
}

quip::Status start_seeing_thread(SeeingContext ctx, SeeingLoopOptions options) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return quip::error("seeing thread: " + os_error_text(rc));
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(ctx), std::move(options)});
  pthread_t thread;
  rc = pthread_create(&thread, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return quip::error("seeing thread: " + os_error_text(rc));
  start.release();  // the thread owns it now
  return quip::ok_status();
}

}  // namespace quip::seeing
