// The seeing thread: a background thread named "seeing" that runs index rounds whenever the
// search model files are present, and otherwise (and after an idle or failed round) lets go of
// the picture models and sleeps 15 seconds. In the application it runs for the life of the
// process and is never joined; tests stop it through a `SeeingStop`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "seeing/index_round.h"
#include "util/result.h"

namespace quip::seeing {

// Stops a loop at its next sleep (or at once when it is sleeping). Tests only: the
// application's loop never stops.
class SeeingStop {
 public:
  void request();
  bool requested() const;
  // Sleeps up to `duration`; false when a stop was requested (before or during the sleep).
  bool sleep_for(std::chrono::milliseconds duration);
  // Marks the loop finished; wait_finished() returns once it is.
  void mark_finished();
  void wait_finished();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool finished_ = false;
};

struct SeeingLoopOptions {
  // The sleep after an idle or failed pass.
  std::chrono::milliseconds idle_sleep{15000};
  // Null in the application.
  std::shared_ptr<SeeingStop> stop;
  // Where a failed round is reported, one line "seeing: {error}"; empty: standard error.
  std::function<void(std::string_view line)> report;
};

// One pass of the loop: the readiness test, a round when ready, the failure line, and the
// emptying of the picture models when the pass found nothing to do. True when the loop goes on
// at once (the round indexed a picture), false when it sleeps next.
bool seeing_pass(SeeingContext& ctx, const SeeingLoopOptions& options);

// The body of the thread: passes forever, sleeping after each that answers false. Returns only
// when a stop is requested.
void seeing_loop(SeeingContext ctx, SeeingLoopOptions options);

// Starts the thread ("seeing", a 2 MiB stack, detached) and returns at once. Fails with a text
// beginning "seeing thread" when the system cannot create it.
quip::Status start_seeing_thread(SeeingContext ctx, SeeingLoopOptions options = {});

}  // namespace quip::seeing
