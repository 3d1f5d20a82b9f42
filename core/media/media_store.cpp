// Stored files written once, completely, under their digest.
#include "media/media_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "util/files.h"
#include "util/posix_file.h"
#include "util/uuid.h"

namespace quip {

namespace fs = std::filesystem;

bool stored_file_ok(const fs::path& path, uint64_t size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size;
}

namespace {

// "<digest>.<8 random hex>.part" beside the final "<digest>.<ext>".
fs::path part_path_for(const fs::path& final_path) {
  std::string stem = final_path.stem().string();
  return final_path.parent_path() / (stem + "." + new_uuid().substr(0, 8) + ".part");
}

}  // namespace

Status ensure_media_file_with(const fs::path& final_path, uint64_t size,
                              const std::function<Status(int fd)>& fill) {
  if (stored_file_ok(final_path, size)) return ok_status();
  QUIP_CHECK(create_private_folders(final_path.parent_path()));
  // Flushes the part file, renames it into place and flushes the folder.
  return write_through_temp(part_path_for(final_path), final_path, fill);
}

Status ensure_media_file(const fs::path& final_path, std::string_view bytes) {
  return ensure_media_file_with(final_path, bytes.size(),
                                [&](int fd) { return write_all(fd, bytes); });
}

}  // namespace quip
