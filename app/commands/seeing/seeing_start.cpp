// The application's side of the seeing thread: its events go to every window, and a failure to
// deliver one is ignored.
#include "commands/seeing/seeing_start.h"

#include "dispatch/library_changed.h"
#include "seeing/seeing_thread.h"

namespace quip::app {

seeing::SeeingEvents seeing_events_for(AppHandle& app) {
  // The thread is never joined, so it reaches the application through the handle's guard: an
  // event after the application has ended goes nowhere.
  auto guard = app.guard();
  seeing::SeeingEvents events;
  events.seen = [guard](int64_t seen, int64_t total) {
    json payload = json::object();
    payload["seen"] = seen;
    payload["total"] = total;
    guard->with([&](AppHandle& handle) { (void)handle.events().emit(kSearchSeen, payload); });
  };
  events.library_changed = [guard] { guard->with([](AppHandle& handle) { announce_library_changed(handle); }); };
  return events;
}

quip::Status start_seeing(AppHandle& app, std::shared_ptr<quip::Db> db, const quip::AppState& folders,
                          std::filesystem::path models_dir, std::shared_ptr<seeing::Seeing> seeing) {
  seeing::SeeingContext ctx;
  ctx.db = std::move(db);
  ctx.media_dir = folders.media_dir;
  ctx.thumbs_dir = folders.thumbs_dir;
  ctx.work_dir = folders.work_dir;
  ctx.models_dir = std::move(models_dir);
  ctx.seeing = std::move(seeing);
  ctx.events = seeing_events_for(app);
  return seeing::start_seeing_thread(std::move(ctx));
}

}  // namespace quip::app
