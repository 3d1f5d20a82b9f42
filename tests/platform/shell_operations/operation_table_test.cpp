// Every operation the page may call has exactly one handler in the shell's table, and the table
// handles nothing the allow-list refuses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "linux/config/app_config.h"
#include "linux/shell/shell_app.h"

namespace quip::shell {
namespace {

// Counts handlers per name so that one handler too many shows up as 2 instead of being hidden, as
// a set would do. A table entry without a function stops the test at once.
TEST(ShellOperations, EachAllowedOperationHasExactlyOneHandler) {
  std::map<std::string, int> handlers;
  for (const ShellOperation& op : ShellApp::operations()) {
    ASSERT_NE(op.run, nullptr) << op.name;
    ++handlers[std::string(op.name)];
  }
  // Reading a name through operator[] adds it with a count of 0, so an allowed operation without a
  // handler fails here as 0 against 1.
  for (std::string_view name : shell_operations()) {
    EXPECT_EQ(handlers[std::string(name)], 1) << name << " is allowed but has " << handlers[std::string(name)] << " handlers";
  }
  for (const auto& [name, count] : handlers) {
    EXPECT_TRUE(shell_operation_allowed(name)) << name << " has a handler but the allow-list refuses it";
  }
  // By now the map holds the allowed names as well, so the sizes differ if the table has a further
  // name or the allow-list repeats one.
  EXPECT_EQ(handlers.size(), shell_operations().size());
}

TEST(ShellOperations, OperationsNothingCallsAreRefused) {
  for (const char* op : {"window.show", "window.start_dragging", "window.is_visible", "window.is_focused", "window.title",
                         "app.identifier", "app.name", "deep-link.get_current", "dialog.message", "dialog.confirm",
                         "notification.is_permission_granted", "notification.request_permission", "fs.read_file"}) {
    EXPECT_FALSE(shell_operation_allowed(op)) << op;
  }
}

}  // namespace
}  // namespace quip::shell
