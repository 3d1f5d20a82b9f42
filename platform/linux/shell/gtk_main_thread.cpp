// Posting to the GTK main loop.
#include "linux/shell/gtk_main_thread.h"

#include <glib.h>

#include "linux/shell/main_loop_watch.h"

namespace quip::shell {

namespace {

gboolean run_job(gpointer data) {
  auto* job = static_cast<app::Job*>(data);
  MainLoopHold hold(job->target_type());
  (*job)();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<app::Job*>(data); }

}  // namespace

void post_to_main(app::Job fn) {
  // One priority for every job keeps them in the order they were posted.
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, run_job, new app::Job(std::move(fn)), free_job);
}

void GtkMainThread::post(app::Job job) { post_to_main(std::move(job)); }

}  // namespace quip::shell
