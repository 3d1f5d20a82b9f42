#include "support/shell_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quip::test {

bool send_shell_command(const std::filesystem::path& fifo, const std::string& command, std::string* why) {
  // Without O_NONBLOCK the open would wait for a reader, and a test whose application died
  // would hang here instead of failing.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = fifo.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = command + "\n";  // shorter than PIPE_BUF: written whole or not at all
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (n != ssize_t(line.size())) {
    if (why) *why = fifo.string() + ": " + (n < 0 ? std::strerror(err) : "short write");
    return false;
  }
  return true;
}

}  // namespace quip::test
