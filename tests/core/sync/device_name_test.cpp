// The computer's name from the environment.
#include "sync/device_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quip::sync {
namespace {

// Saves a variable's value when built and restores it when destroyed, so what the test sets
// through set() can't leak into later tests. A variable that was unset is unset again, not left
// empty: an empty COMPUTERNAME still counts as a name.
class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  void set(const std::optional<std::string>& v) {
    if (v) ::setenv(name_, v->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the test passes string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DeviceName, PrefersComputerNameThenHostName) {
  EnvVar computer("COMPUTERNAME"), host("HOSTNAME");
  struct Case {
    const char* label;
    std::optional<std::string> computer, host;
    std::optional<std::string> want;  // nullopt: the system's host name or "Computer"
  };
  const Case cases[] = {
      {"computer name", "DESK-1", "box", "DESK-1"},
      {"empty computer name counts", "", "box", ""},
      {"not trimmed", " DESK ", std::nullopt, " DESK "},
      {"host name", std::nullopt, "box.local", "box.local"},
      {"invalid computer name skipped", std::string("\xff\xfe"), "box", "box"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    computer.set(c.computer);
    host.set(c.host);
    const std::string name = device_name();
    if (c.want) {
      EXPECT_EQ(name, *c.want);
    } else {
      // The fallback depends on the machine, so no exact name can be expected.
      EXPECT_FALSE(name.empty());
    }
  }
}

}  // namespace
}  // namespace quip::sync
