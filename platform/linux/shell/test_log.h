// A plain-text log of what the shell did, for tests that drive the real application from
// outside: set QUIPSTACK_TEST_LOG to a file and the shell appends one line per fact
// ("ready <base-url>", "event <name> <json>", "probe <json>"). Off when the variable is unset.
#pragma once

#include <string>

namespace quip::shell {

bool test_log_enabled();
void test_log(const std::string& line);

}  // namespace quip::shell
