// Reads the FIFO without blocking: it is opened for reading and writing, so the shell is
// always a writer too and the FIFO never reports an end (or wakes the loop without data) when a
// test's writer closes; a line may arrive in pieces and several in one read.
#include "linux/shell/test_control.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "util/files.h"
#include "util/posix_file.h"

namespace quip::shell {

Result<std::unique_ptr<TestControl>> TestControl::open(const std::string& path, Handler on_command) {
  if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
    return quip::error("The test control channel " + path + " could not be made: " + os_error_text(errno));
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return quip::error("The test control channel " + path + " could not be opened: " + os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    return quip::error("The test control channel " + path + " is not a FIFO.");
  }
  return std::unique_ptr<TestControl>(new TestControl(fd.release(), std::move(on_command)));
}

TestControl::TestControl(int fd, Handler on_command) : fd_(fd), on_command_(std::move(on_command)) {
  source_ = g_unix_fd_add(fd_, G_IO_IN, [](int, GIOCondition, gpointer self) -> gboolean {
    static_cast<TestControl*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }, this);
}

TestControl::~TestControl() {
  if (source_ != 0) g_source_remove(source_);
  ::close(fd_);
}

void TestControl::drain() {
  char buf[4096];
  for (;;) {
    auto got = read_some(fd_, buf, sizeof buf);
    if (!got.ok() || *got == 0) break;  // EAGAIN: all that was written has been read
    pending_.append(buf, *got);
  }
  // The commands are taken out first: one of them may end the loop or restart the program.
  std::vector<std::string> commands;
  size_t start = 0;
  for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = pending_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) commands.push_back(std::move(line));
  }
  pending_.erase(0, start);
  for (const std::string& c : commands) on_command_(c);
}

}  // namespace quip::shell
