/*
 * Decides under the mutex whether a report is due, then calls the receiver after unlocking, so a
 * slow receiver doesn't block other threads' reports.
 */
#include "net/progress.h"

namespace quip::net {

ProgressThrottle::ProgressThrottle(Emit emit, std::chrono::milliseconds interval)
    : emit_(std::move(emit)), interval_(interval), last_(Clock::now() - std::chrono::seconds(1)) {}

void ProgressThrottle::report(uint64_t received, uint64_t total) {
  {
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    if (received != total && now - last_ < interval_) return;
    last_ = now;
  }
  if (emit_) emit_(received, total);
}

}  // namespace quip::net
