// missing_shas and store_blob.
#include "sync/blobs.h"

#include <cerrno>
#include <system_error>

#include "store/media_path.h"
#include "sync/blob_names.h"
#include "util/files.h"
#include "util/posix_file.h"
#include "util/sha256.h"

namespace quip::sync {

std::vector<std::string> missing_shas(
    const std::filesystem::path& media_dir,
    const std::vector<std::pair<std::string, std::string>>& shas) {
  std::vector<std::string> out;
  for (const auto& [sha, ext] : shas) {
    if (!is_blob_name(sha, ext)) continue;
    if (!blob_present(media_dir, sha, ext)) out.push_back(sha);
  }
  return out;
}

Status store_blob(const std::filesystem::path& media_dir, std::string_view body,
                  const std::optional<std::string>& sha, const std::optional<std::string>& ext) {
  if (!sha) return error(kMissingShaMessage);
  if (!ext) return error(kMissingExtMessage);
  const std::string digest = sha256_hex(body);
  if (digest != *sha) return error(kChecksumMessage);
  if (!is_extension(*ext)) return error(kMissingExtMessage);

  const std::filesystem::path target = media_path(media_dir, digest, *ext);
  QUIP_CHECK(create_private_folders(target.parent_path()));
  std::filesystem::path part = target;
  part += ".part";
  // A fixed part name, truncated when an interrupted earlier store left one. Flushes the file
  // before the rename and the folder after it; removes the part on failure.
  return write_through_temp(part, target, [body](int fd) { return write_all(fd, body); },
                            TempOpen::Reuse);
}

}  // namespace quip::sync
