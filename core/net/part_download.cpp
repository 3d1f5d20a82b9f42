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
#include "util/posix_file.h"
#include "util/sha256.h"

namespace quip::net {
namespace {

std::mutex g_locks_mu;
std::set<std::string> g_locked;

}  // namespace

// The two callbacks can only return false to stop, so they leave the cause in the locals captured
// here; the code after the stream call turns that cause into the message for the caller.
quip::Status download_part_file(const HttpClient& client, const PartDownload& d) {
  UniqueFd fd;
  std::optional<std::string> write_failure;
  bool too_large = false;
  std::optional<std::string> head_failure;
  Sha256 sha;
  uint64_t received = 0;
  // Starts as the caller's cap and is narrowed to the announced length once the head arrives: a
  // cap of 100 with 40 announced refuses the 41st byte.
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
        fd.reset(::open(d.part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) {
          write_failure = os_error_text(errno);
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
        if (auto written = write_all(fd.get(), chunk); !written.ok()) {
          write_failure = written.error();
          return false;
        }
        received += chunk.size();
        if (d.on_bytes) d.on_bytes(chunk.size());
        return true;
      });

  auto drop_part = [&] {
    fd.reset();
    std::error_code ec;
    std::filesystem::remove(d.part_path, ec);
  };
  // These causes are tested before got.ok() because a stop in the head callback still yields an ok
  // result with an empty body, while a stop in the chunk callback yields only a general failure.
  if (head_failure) {
    drop_part();
    return quip::error(*head_failure);
  }
  if (write_failure) return quip::error(*write_failure);
  if (too_large) {
    drop_part();
    return quip::error(d.too_large_text.empty() ? d.mismatch_text : d.too_large_text);
  }
  if (!got.ok()) {
    // An open descriptor means the head was accepted and the part file created, so the failure
    // counts as an interruption; it must be read before the reset.
    const bool started = fd.valid();
    fd.reset();
    return quip::error((started ? d.interrupted_prefix : d.request_failed_prefix) + got.failure.text);
  }
  if (!fd) {  // no body callback ran: an empty body still makes an (empty) part file
    fd.reset(::open(d.part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return quip::error(os_error_text(errno));
  }
  // The data is synced and closed before the rename, so the final name can't come to stand for
  // contents still waiting to be written.
  QUIP_CHECK(fsync_fd(fd.get()));
  QUIP_CHECK(fd.close());
  if (sha.hex() != d.expected_sha256) {
    drop_part();
    return quip::error(d.mismatch_text);
  }
  if (d.executable && ::chmod(d.part_path.c_str(), 0755) != 0) return quip::error(os_error_text(errno));
  QUIP_CHECK(rename_path(d.part_path, d.destination));
  fsync_path(d.destination.parent_path(), true);
  return quip::ok_status();
}

std::optional<FolderLock> FolderLock::try_acquire(const std::filesystem::path& folder) {
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(folder, ec).string();
  if (key.empty()) key = folder.string();
  {
    // The set turns away a second download in this process before the lock file is touched.
    std::lock_guard lock(g_locks_mu);
    if (!g_locked.insert(key).second) return std::nullopt;
  }
  UniqueFd fd(::open((folder / ".download.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Closed before the key is released, so a thread that then takes the key doesn't meet this
    // descriptor.
    fd.reset();
    std::lock_guard lock(g_locks_mu);
    g_locked.erase(key);
    return std::nullopt;
  }
  return FolderLock(key, std::move(fd));
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : key_(std::move(other.key_)), fd_(std::move(other.fd_)) {
  // An empty key marks an object that owns nothing. Without this, destroying the moved-from
  // temporary in try_acquire would release the key at once.
  other.key_.clear();
}

FolderLock::~FolderLock() {
  if (key_.empty()) return;
  // The file lock goes first; freeing the key earlier would let another thread pass the set and
  // then fail on flock.
  fd_.reset();
  std::lock_guard lock(g_locks_mu);
  g_locked.erase(key_);
}

}  // namespace quip::net
