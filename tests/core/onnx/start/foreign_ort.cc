// Test-only: a shared library whose constructor leaves a mark file (named by QUIP_FOREIGN_MARK)
// the moment it is loaded, so a test can tell whether any code of it ever ran.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void leave_mark() {
  const char* mark = std::getenv("QUIP_FOREIGN_MARK");
  if (!mark) return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) ::close(fd);
}
