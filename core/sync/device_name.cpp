// The computer's name from the environment, then from the system.
#include "sync/device_name.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "util/text.h"

namespace quip::sync {
namespace {

// Invalid UTF-8 counts as unset, so device_name goes on to its next source.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string device_name() {
  if (auto v = env_value("COMPUTERNAME")) return *v;
  if (auto v = env_value("HOSTNAME")) return *v;
  // gethostname may cut a long name without ending it. The last byte is zeroed and kept out of the
  // size passed, so the string still ends.
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) == 0) {
    std::string name(buf);
    if (!name.empty() && is_valid_utf8(name)) return name;
  }
  return "Computer";
}

}  // namespace quip::sync
