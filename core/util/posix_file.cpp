// The POSIX file layer (see posix_file.h).
#include "util/posix_file.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "util/files.h"

namespace quip {

namespace {

// The hook is armed rarely (tests only), so the common path pays one relaxed load.
std::atomic<bool> g_hook_armed{false};
// Guards g_hook; g_hook_armed is only the quick test made before taking it.
std::mutex g_hook_mu;
FileFaultHook g_hook;

// The errno a test wants this step to fail with; 0 to go ahead.
int injected(FileStep step) {
  // Pairs with the release store in set_file_fault_hook_for_testing. The hook is tested again
  // under the lock, since it may have been cleared in between.
  if (!g_hook_armed.load(std::memory_order_acquire)) return 0;
  std::lock_guard lock(g_hook_mu);
  // The hook runs with the mutex held, so it must not set another hook or call a function here
  // that asks injected().
  return g_hook ? g_hook(step) : 0;
}

Error errno_error(int err) { return error(os_error_text(err)); }

// Errors that mean "this kind of copy is not offered here", not that the copy went wrong.
bool kernel_copy_refused(int err) {
  // EXDEV comes from copying between filesystems, and EBADF also from copy_file_range when the
  // output is open for appending; a plain read and write can still work in these cases.
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

// The largest count one kernel copy call is handed (sendfile stops at about 2 GiB anyway).
constexpr uint64_t kKernelChunk = uint64_t{1} << 30;
// 256 KiB, the buffer of the read and write fallback.
constexpr size_t kPlainChunk = size_t{1} << 18;

}  // namespace

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held closes nothing, so it stays usable.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

Status UniqueFd::close() {
  // Ownership is given up before the close, so the destructor can't close the number again after a
  // failure, when another thread may already have been given it.
  const int fd = release();
  if (fd >= 0 && ::close(fd) != 0) return errno_error(errno);
  return ok_status();
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (int err = injected(FileStep::Write)) return errno_error(err);
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    // A write may take only part: of 10 bytes with 4 written, the loop goes on with the last 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

// Works like write_all but leaves the descriptor's own position where it was, so the offset is
// advanced by hand.
Status pwrite_all(int fd, std::string_view bytes, uint64_t offset) {
  while (!bytes.empty()) {
    if (int err = injected(FileStep::Write)) return errno_error(err);
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return ok_status();
}

// Retries when a signal interrupts the read. A result below `size` is normal, and 0 means the end
// of the input.
Result<size_t> read_some(int fd, void* buf, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return errno_error(errno);
  }
}

Result<size_t> pread_some(int fd, void* buf, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return errno_error(errno);
  }
}

// Repeats short reads until the buffer is full, so a result below `size` means the file ended
// there.
Result<size_t> pread_full(int fd, void* buf, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < size) {
    QUIP_TRY(size_t n, pread_some(fd, p + got, size - got, offset + got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

Status read_up_to(int fd, std::string& out, size_t limit) {
  char buf[1 << 16];
  // The limit counts what `out` already holds: with 100 bytes in it and a limit of 150, at most 50
  // more are read. Reaching the limit is not an error.
  while (out.size() < limit) {
    QUIP_TRY(size_t n, read_some(fd, buf, std::min(sizeof buf, limit - out.size())));
    if (n == 0) break;
    out.append(buf, n);
  }
  return ok_status();
}

Result<std::string> read_all(int fd, uint64_t limit) {
  std::string out;
  struct stat st {};
  // The size only saves reallocations; the loop below reads to the real end, whatever fstat said.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)));
  char buf[1 << 16];
  for (;;) {
    QUIP_TRY(size_t n, read_some(fd, buf, sizeof buf));
    if (n == 0) return out;
    // Too much input is an error, never a shortened result; exactly `limit` bytes still pass.
    if (out.size() + n > limit) return error("The file is too large.");
    out.append(buf, n);
  }
}

Result<uint64_t> copy_fd(int in, int out, uint64_t length, std::optional<uint64_t> offset) {
  // With an offset, every call below reads at `pos` and advances it; without one, the calls
  // read at (and advance) the position of `in` itself.
  off_t pos = static_cast<off_t>(offset.value_or(0));
  off_t* at = offset ? &pos : nullptr;
  // Tried in this order and never back. A switch halfway loses nothing, because `done` and the
  // read position carry over to the next way.
  enum class Way { Range, Sendfile, Plain } way = Way::Range;
  std::unique_ptr<char[]> buf;
  uint64_t done = 0;
  while (done < length) {
    const uint64_t want = std::min(length - done, kKernelChunk);
    if (way != Way::Plain) {
      if (int err = injected(FileStep::Write)) return errno_error(err);
      const ssize_t n = way == Way::Range
                            ? ::copy_file_range(in, at, out, nullptr, static_cast<size_t>(want), 0)
                            : ::sendfile(out, in, at, static_cast<size_t>(want));
      if (n > 0) {
        done += static_cast<uint64_t>(n);
        continue;
      }
      // The input ended before `length`; the caller learns it from the smaller count returned.
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (!kernel_copy_refused(errno)) return errno_error(errno);
      way = way == Way::Range ? Way::Sendfile : Way::Plain;
      continue;
    }
    if (!buf) buf = std::make_unique<char[]>(kPlainChunk);
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want, kPlainChunk));
    QUIP_TRY(size_t n, at ? pread_some(in, buf.get(), chunk, static_cast<uint64_t>(pos))
                          : read_some(in, buf.get(), chunk));
    if (n == 0) break;
    QUIP_CHECK(write_all(out, std::string_view(buf.get(), n)));
    // pread doesn't move `pos` as the kernel copies do through `at`, so it is advanced here.
    if (at) pos += static_cast<off_t>(n);
    done += n;
  }
  return done;
}

Status fsync_fd(int fd) {
  if (int err = injected(FileStep::Fsync)) return errno_error(err);
  if (::fsync(fd) != 0) return errno_error(errno);
  return ok_status();
}

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Asked before the rename, so an injected failure leaves both names untouched.
  if (int err = injected(FileStep::Rename)) return errno_error(err);
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
  return ok_status();
}

void set_file_fault_hook_for_testing(FileFaultHook hook) {
  std::lock_guard lock(g_hook_mu);
  g_hook = std::move(hook);
  // Stored after the hook is in place; an empty hook disarms the check.
  g_hook_armed.store(static_cast<bool>(g_hook), std::memory_order_release);
}

}  // namespace quip
