// Starting the seeing thread from the application's setup hook: binds the thread's events to
// the application ("search-seen" with the counts, "library-changed" after a round) and hands it
// the shared connection, the library folders, the models folder and the shared `Seeing`.
#pragma once

#include <filesystem>
#include <memory>

#include "dispatch/app_handle.h"
#include "seeing/index_round.h"
#include "seeing/seeing_state.h"
#include "store/app_state.h"
#include "store/db.h"
#include "util/result.h"

namespace quip::app {

inline constexpr const char* kSearchSeen = "search-seen";

// The thread's events bound to the application: "search-seen" with {"seen", "total"} and
// "library-changed", both to every window; a failure to deliver is ignored, and so is an event
// after the handle has been destroyed.
seeing::SeeingEvents seeing_events_for(AppHandle& app);

// Starts the thread and returns at once; the thread may outlive `app`. Fails with a text beginning "seeing thread" when the system
// cannot create it.
quip::Status start_seeing(AppHandle& app, std::shared_ptr<quip::Db> db, const quip::AppState& folders,
                          std::filesystem::path models_dir, std::shared_ptr<seeing::Seeing> seeing);

}  // namespace quip::app
