// Test-only: commands to a running application through its test control channel (the FIFO
// named by QUIPSTACK_TEST_CONTROL), as the X-session tests drive the real program.
#pragma once

#include <filesystem>
#include <string>

namespace quip::test {

// Writes `command` and a line end to the FIFO in one write, never waiting: false (with the
// reason in `why` when given) when no process has the FIFO open or it is not there yet.
bool send_shell_command(const std::filesystem::path& fifo, const std::string& command, std::string* why = nullptr);

}  // namespace quip::test
