// The digest-checked, streamed download of one file: the body goes chunk by chunk through
// SHA-256 into a part file beside the destination, and only a file whose digest matches is
// moved to its final name (with its execute bit first, when asked). A body that grows past its
// announced or allowed size, or a transfer that stalls, is stopped. The tool and model
// downloads share it; the caller words the messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "util/posix_file.h"
#include "util/result.h"

namespace quip::net {

struct PartDownload {
  std::string url;
  std::filesystem::path part_path;    // written while the body arrives
  std::filesystem::path destination;  // receives the part file when its digest matched
  std::string expected_sha256;        // 64 lower-case hex digits
  std::optional<uint64_t> max_bytes;  // a body longer than this is refused
  bool executable = false;            // chmod 0755 before the rename

  // Messages, the HTTP client's description appended to the first two.
  std::string request_failed_prefix;  // "Couldn't download the video tools: "
  std::string interrupted_prefix = "Download interrupted: ";
  std::string mismatch_text;          // "The video tools didn't download correctly. Try again."
  std::string too_large_text;         // defaults to the mismatch text

  // Told the exact length once the response announces it (before any body byte).
  std::function<void(uint64_t length)> on_length;
  // Told each chunk's size after it was hashed and written.
  std::function<void(uint64_t bytes)> on_bytes;
};

// Runs the download. A status of 400 to 599 counts as a failed request.
quip::Status download_part_file(const HttpClient& client, const PartDownload& download);

// One download into a folder at a time, within this process and between processes (a lock
// file in the folder). Nothing when another download holds it.
class FolderLock {
 public:
  static std::optional<FolderLock> try_acquire(const std::filesystem::path& folder);
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock();

 private:
  FolderLock(std::string key, UniqueFd fd) : key_(std::move(key)), fd_(std::move(fd)) {}
  std::string key_;
  UniqueFd fd_;
};

}  // namespace quip::net
