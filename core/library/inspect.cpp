// Backup inspection (see inspect.h).
#include "library/inspect.h"

#include "library/manifest.h"
#include "library/zip_reader.h"
#include "util/text.h"

namespace quip::library {

std::string summary_json(const BackupSummary& s) {
  return "{\"memes\":" + std::to_string(s.memes) + ",\"createdAt\":" + std::to_string(s.created_at) +
         "}";
}

Result<BackupSummary> inspect_backup(const std::filesystem::path& path) {
  ZipOpenFailure failure = ZipOpenFailure::None;
  std::string why;
  auto zip = ZipReader::open(path, failure, why);
  if (!zip) {
    if (failure == ZipOpenFailure::System) return error(why);
    return error(kNotABackup);
  }
  const long manifest_index = zip->find(kManifestName);
  if (manifest_index < 0) return error(kNotABackup);
  if (!zip->open_entry(static_cast<size_t>(manifest_index)).ok()) return error(kNotABackup);
  // A manifest declared larger than the limit is no manifest; the reader never delivers more
  // than the declared size, so a small declaration bounds the read as well.
  if (zip->entries()[static_cast<size_t>(manifest_index)].size > kManifestLimit)
    return error(kBackupUnreadable);
  std::string text;
  char buf[8192];
  for (;;) {
    auto n = zip->read(buf, sizeof buf);
    if (!n.ok()) return error(n.error());
    if (*n == 0) break;
    text.append(buf, *n);
  }
  zip->close_entry();
  if (!is_valid_utf8(text)) return error(kNotUtf8);
  auto manifest = parse_manifest(text);
  if (!manifest.ok()) return error(kBackupUnreadable);
  const long db_index = zip->find(kBackupDatabaseName);
  if (db_index < 0 || !zip->open_entry(static_cast<size_t>(db_index)).ok())
    return error(kBackupMissingLibrary);
  zip->close_entry();
  return BackupSummary{manifest->memes, manifest->created_at};
}

}  // namespace quip::library
