// The whole registration against the command table: every name of the table gets exactly one
// body, and no area binds a name the table does not hold. The window commands are the one
// group the command layer leaves to its host: the shell's register_window_commands binds them to
// its windows (platform/linux/shell/window_commands.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/register_all.h"
#include "dispatch/command_table.h"
#include "support/commands/command_harness.h"

namespace quip::app {
namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

TEST(CommandRegistration, EveryTableNameGetsExactlyOneBody) {
  test::CommandHarness h({register_all});
  EXPECT_TRUE(h.dispatcher().refused_binds().empty())
      << "bound twice or outside the table: " << joined(h.dispatcher().refused_binds());
  std::vector<std::string> unbound;
  for (const auto& c : command_table()) {
    if (!h.dispatcher().is_bound(c.name)) unbound.emplace_back(c.name);
  }
  const std::vector<std::string> host_bound = {"open_main", "open_picker_cmd", "open_privacy"};
  EXPECT_EQ(unbound, host_bound) << "no body: " << joined(unbound);
}

}  // namespace
}  // namespace quip::app
