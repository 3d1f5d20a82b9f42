// The command layer's main thread on the GTK main loop: posted jobs run in order from the loop.
#pragma once

#include "dispatch/task_runtime.h"

namespace quip::shell {

class GtkMainThread final : public app::MainThread {
 public:
  void post(app::Job job) override;
};

// Runs `fn` on the GTK main loop (later, even when called there).
void post_to_main(app::Job fn);

}  // namespace quip::shell
