// Streaming into the part file with POSIX calls, so a write error carries the system's text.
#include "net/part_download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "net/status_text.h"
#include "util/files.h"
#include "util/sha256.h"

namespace quip::net {
namespace {

std::mutex g_locks_mu;
std::set<std::string> g_locked;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

quip::Status download_part_file(const HttpClient& client, const PartDownload& d) {
  int fd = -1;
  int write_errno = 0;
  bool too_large = false;
  std::optional<std::string> head_failure;
  Sha256 sha;
  uint64_t received = 0;
  std::optional<uint64_t> limit = d.max_bytes;

  auto got = client.stream(
      Request{d.url},
      [&](const ResponseHead& head) {
        if (head.status >= 400 && head.status <= 599) {
          head_failure = d.request_failed_prefix + "the server answered " + status_text(head.status);
          return false;
        }
        if (head.content_length) {
          if (limit && *head.content_length > *limit) {
            too_large = true;
            return false;
          }
          // A body may never be longer than it announced.
          limit = limit ? std::min(*limit, *head.content_length) : *head.content_length;
          if (d.on_length) d.on_length(*head.content_length);
        }
        fd = ::open(d.part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
          write_errno = errno;
          return false;
        }
        return true;
      },
      [&](std::string_view chunk) {
        if (limit && received + chunk.size() > *limit) {
          too_large = true;
          return false;
        }
        sha.update(chunk);
        if (!write_all(fd, chunk)) {
          write_errno = errno;
          return false;
        }
        received += chunk.size();
        if (d.on_bytes) d.on_bytes(chunk.size());
        return true;
      });

  auto drop_part = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    std::error_code ec;
    std::filesystem::remove(d.part_path, ec);
  };
  if (head_failure) {
    drop_part();
    return quip::error(*head_failure);
  }
  if (write_errno) {
    if (fd >= 0) ::close(fd);
    return quip::error(os_error_text(write_errno));
  }
  if (too_large) {
    drop_part();
    return quip::error(d.too_large_text.empty() ? d.mismatch_text : d.too_large_text);
  }
  if (!got.ok()) {
    bool started = fd >= 0;
    if (fd >= 0) ::close(fd);
    return quip::error((started ? d.interrupted_prefix : d.request_failed_prefix) + got.failure.text);
  }
  if (fd < 0) {  // no body callback ran: an empty body still makes an (empty) part file
    fd = ::open(d.part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return quip::error(os_error_text(errno));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    return quip::error(os_error_text(err));
  }
  fd = -1;
  if (sha.hex() != d.expected_sha256) {
    drop_part();
    return quip::error(d.mismatch_text);
  }
  if (d.executable && ::chmod(d.part_path.c_str(), 0755) != 0) return quip::error(os_error_text(errno));
  if (::rename(d.part_path.c_str(), d.destination.c_str()) != 0) return quip::error(os_error_text(errno));
  fsync_path(d.destination.parent_path(), true);
  return quip::ok_status();
}

std::optional<FolderLock> FolderLock::try_acquire(const std::filesystem::path& folder) {
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(folder, ec).string();
  if (key.empty()) key = folder.string();
  {
    std::lock_guard lock(g_locks_mu);
    if (!g_locked.insert(key).second) return std::nullopt;
  }
  int fd = ::open((folder / ".download.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    std::lock_guard lock(g_locks_mu);
    g_locked.erase(key);
    return std::nullopt;
  }
  return FolderLock(key, fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : key_(std::move(other.key_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.key_.clear();
}

FolderLock::~FolderLock() {
  if (key_.empty()) return;
  if (fd_ >= 0) ::close(fd_);
  std::lock_guard lock(g_locks_mu);
  g_locked.erase(key_);
}

}  // namespace quip::net
