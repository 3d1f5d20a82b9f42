// Where start-up spends its time: with QUIPSTACK_TRACE_STARTUP set (to anything), the shell
// writes one line to standard error per step of its start, from the process's own start to the
// library window's first paint ("startup +<ms> <step>"), the page's steps included (the page
// reports them through the shell channel with its own clock). Off, each call is one check.
#pragma once

#include <string_view>

namespace quip::shell {

bool startup_trace_enabled();

// A step of the shell, timed now.
void trace_startup(std::string_view step);

// A step that happened at `epoch_ms` (milliseconds since 1970, the page's clock).
void trace_startup_at(std::string_view step, double epoch_ms);

}  // namespace quip::shell
