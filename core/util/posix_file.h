// The POSIX file layer of the core: an owning descriptor, whole-buffer writes and reads that
// ride out EINTR and short counts, and a copy that stays in the kernel where it can. The
// writes, fsyncs and renames of stored files all pass through here, which makes this the one
// seam where a test can make the Nth of them fail (ENOSPC, EIO) and check what is left behind.
// Errors are the system's own text (os_error_text), ready for the front end.
// Sockets with deadlines (the bridge's HTTP server) keep their own loops: they wait in poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip {

// Owns one descriptor and closes it on destruction; move-only. -1 means none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  // Hands the descriptor over without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (its error unheard) and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes now and reports the error: a written file's last word (a delayed write that failed).
  Status close();

 private:
  int fd_ = -1;
};

// Writes all of `bytes` at the file position.
Status write_all(int fd, std::string_view bytes);
// Writes all of `bytes` at `offset`, leaving the file position alone.
Status pwrite_all(int fd, std::string_view bytes, uint64_t offset);

// One read at the file position (or at `offset`), retried after EINTR: the count, 0 at the end.
Result<size_t> read_some(int fd, void* buf, size_t size);
Result<size_t> pread_some(int fd, void* buf, size_t size, uint64_t offset);
// Reads at `offset` until `size` bytes or the end of the file: the count read.
Result<size_t> pread_full(int fd, void* buf, size_t size, uint64_t offset);
// Appends to `out` until it holds `limit` bytes or the file ends.
Status read_up_to(int fd, std::string& out, size_t limit);
// Reads to the end of the file; refused with "The file is too large." past `limit` bytes.
Result<std::string> read_all(int fd, uint64_t limit = UINT64_MAX);

// Copies up to `length` bytes (or to the end of `in`) into `out` at its position: in the kernel
// (copy_file_range, then sendfile, which crosses file systems), by read and write where neither
// is supported (pipes, some file systems). Reads at `offset` without moving the position of `in`
// when one is given, else from its position. Answers the count copied; fewer than `length`
// means `in` ended.
Result<uint64_t> copy_fd(int in, int out, uint64_t length = UINT64_MAX,
                         std::optional<uint64_t> offset = std::nullopt);

// fsync of an open descriptor.
Status fsync_fd(int fd);
// rename(2): replaces `to` in one step.
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Test-only fault injection. While a hook is set, it is asked before every write system call
// of this layer (copies included), every fsync and every rename; a non-zero answer is the
// errno that call fails with, as if the system had said it. Clear it with an empty hook.
enum class FileStep { Write, Fsync, Rename };
using FileFaultHook = std::function<int(FileStep step)>;
void set_file_fault_hook_for_testing(FileFaultHook hook);

}  // namespace quip
