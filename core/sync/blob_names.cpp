// Digest and extension checks for names from outside, and the presence test of a stored file.
#include "sync/blob_names.h"

#include <sys/stat.h>

#include "store/media_path.h"
#include "util/sha256.h"

namespace quip::sync {

bool is_digest(std::string_view text) { return is_sha256_hex(text); }

bool is_extension(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

bool is_blob_name(std::string_view sha256, std::string_view ext) {
  return is_digest(sha256) && is_extension(ext);
}

bool blob_present(const std::filesystem::path& media_dir, std::string_view sha256,
                  std::string_view ext) {
  if (!is_blob_name(sha256, ext)) return false;
  struct stat st {};
  // Any readable metadata counts (the same test as asking the file system for the path's
  // metadata); a failure of any kind counts as absent.
  return ::stat(media_path(media_dir, sha256, ext).c_str(), &st) == 0;
}

}  // namespace quip::sync
