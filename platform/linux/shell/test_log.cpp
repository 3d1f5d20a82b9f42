// Appends lines to the test log, one write each so that lines never interleave.
#include "linux/shell/test_log.h"

#include <fcntl.h>

#include <mutex>

#include "util/environment.h"
#include "util/posix_file.h"

namespace quip::shell {

bool test_log_enabled() { return env::value(env::kTestLog).has_value(); }

void test_log(const std::string& line) {
  const auto path = env::value(env::kTestLog);
  if (!path) return;
  static std::mutex mu;
  std::lock_guard lock(mu);
  UniqueFd fd(open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return;
  (void)write_all(fd.get(), line + "\n");
}

}  // namespace quip::shell
