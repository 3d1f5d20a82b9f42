// The marker of input that this application injects itself: a count of synthetic key events
// about to arrive. The paster adds the number of events before sending them; the keyboard hook
// takes one off for each event it sees while the count is above zero and ignores that event,
// so a paste never re-triggers the typed trigger.
#pragma once

#include <atomic>
#include <cstdint>

namespace quip::linux_handoff {

std::atomic<int64_t>& injected_input_marker();

// For the keyboard hook: true (and the count lowered) when the event is one of ours.
bool take_injected_event();

}  // namespace quip::linux_handoff
