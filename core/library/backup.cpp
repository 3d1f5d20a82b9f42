// Writing the backup archive (see backup.h).
#include "library/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "library/copy_database.h"
#include "library/deflate_sample.h"
#include "library/file_ops.h"
#include "library/folder_files.h"
#include "library/manifest.h"
#include "library/scratch.h"
#include "library/zip_writer.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/posix_file.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 8192;

std::mutex& backup_mutex() {
  static std::mutex m;
  return m;
}

int64_t count_memes(Db& db) {
  auto lock = db.lock();
  auto st = db.prepare("SELECT COUNT(*) FROM memes");
  if (!st.ok()) return 0;
  auto n = st->single_integer();
  return n.ok() ? *n : 0;
}

// Streams a file into the open entry in 8,192-byte pieces.
Status copy_into_entry(ZipWriter& zip, const fs::path& source) {
  UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return error(os_error_text(errno));
  char buf[kChunk];
  for (;;) {
    QUIP_TRY(size_t n, read_some(fd.get(), buf, sizeof buf));
    if (n == 0) return ok_status();
    QUIP_CHECK(zip.write(std::string_view(buf, n)));
  }
}

}  // namespace

fs::path backup_part_path(const fs::path& dest) {
  const std::string name = dest.filename().native();
  const size_t dot = name.rfind('.');
  std::string part_name;
  if (dot == std::string::npos || dot == 0)
    part_name = name + ".zip.part";
  else
    part_name = name.substr(0, dot) + ".zip.part";
  return dest.parent_path() / part_name;
}

namespace {

// The database copy and the archive, written to `part`; the caller renames it into place.
Status write_archive(Db& db, const fs::path& library_dir, const fs::path& scratch, const fs::path& part,
                     ProgressThrottle& progress, size_t* skipped_out) {
  QUIP_CHECK(copy_database(db, scratch));
  const int64_t memes = count_memes(db);

  // Regular files only: a link placed in `media` must not carry a file from outside the
  // library into an archive that may be handed to someone else.
  FileList files;
  size_t skipped = 0;
  list_folder_files(library_dir, library_dir / "media", files, Links::Skipped, &skipped);
  list_folder_files(library_dir, library_dir / "thumbs", files, Links::Skipped, &skipped);
  if (skipped_out) *skipped_out = skipped;
  if (skipped > 0) {
    std::fprintf(stderr, "quipstack: the backup left out %zu entries that are not regular files\n", skipped);
  }
  const uint64_t total = files.size() + 1;

  // Noted first, so that a backup killed from here on has its partial archive removed later.
  QUIP_CHECK(note_backup_part(library_dir, part));
  auto created = ZipWriter::create(part);
  if (!created.ok()) return error(kWriteThereFailed + created.error());
  ZipWriter& zip = **created;

  Manifest manifest{kProductName, kManifestVersion, now_ms(), memes};
  QUIP_CHECK(zip.start_entry(kManifestName, ZipMethod::Deflate));
  QUIP_CHECK(zip.write(write_manifest(manifest)));
  // A database of media-like data (large blobs filling their pages) gains nothing from deflate,
  // which would then cost more than the rest of the backup: it is stored when a sample of it
  // does not shrink.
  QUIP_TRY(ZipMethod database_method, method_for_file(scratch));
  QUIP_CHECK(zip.start_entry(kBackupDatabaseName, database_method));
  QUIP_CHECK(copy_into_entry(zip, scratch));
  progress.report(1, total);

  for (size_t i = 0; i < files.size(); ++i) {
    QUIP_CHECK(zip.start_entry(files[i].name, ZipMethod::Stored));
    QUIP_CHECK(copy_into_entry(zip, files[i].source));
    if (i % 10 == 0 || i + 2 == total) progress.report(i + 2, total);
  }
  return zip.finish();
}

void remove_scratch_copy(const fs::path& scratch) {
  std::error_code ec;
  for (const fs::path& file : {scratch, part_path_of(scratch)}) {
    fs::remove(file, ec);
    remove_database_side_files(file);
  }
}

}  // namespace

Status write_backup(Db& db, const fs::path& library_dir, const fs::path& dest, ProgressThrottle& progress,
                    size_t* skipped_out) {
  std::lock_guard<std::mutex> one_at_a_time(backup_mutex());
  // What a killed earlier backup left: its partial archive (its copy goes with the copy below).
  remove_noted_backup_part(library_dir);
  QUIP_TRY(const fs::path dir, ensure_scratch_dir(library_dir));
  const fs::path scratch = dir / kBackupScratchName;
  const fs::path part = backup_part_path(dest);
  Status done = write_archive(db, library_dir, scratch, part, progress, skipped_out);
  remove_scratch_copy(scratch);
  if (done.ok()) done = rename_path(part, dest);
  if (!done.ok()) {
    // A failed backup leaves the destination as it was and no partial archive beside it.
    std::error_code ec;
    fs::remove(part, ec);
    forget_backup_part(library_dir);
    return done;
  }
  forget_backup_part(library_dir);
  fsync_path(dest.parent_path().empty() ? fs::path(".") : dest.parent_path(), true);
  return ok_status();
}

}  // namespace quip::library
