// Copying the open database (see copy_database.h).
#include "library/copy_database.h"

#include <system_error>

#include "library/file_ops.h"
#include "library/folder_files.h"
#include "util/files.h"

namespace quip::library {

namespace fs = std::filesystem;

void remove_database_side_files(const fs::path& file) {
  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path side = file;
    side += suffix;
    // The error_code overload keeps a missing side file, the usual case, from throwing.
    fs::remove(side, ec);
  }
}

Status vacuum_into(Db& db, const fs::path& file) {
  std::error_code ec;
  // VACUUM INTO refuses a file that already has content, so a leftover from an interrupted copy
  // would make each later one fail.
  fs::remove(file, ec);
  remove_database_side_files(file);
  // VACUUM INTO fills an empty file as it finds it, so the copy keeps this file's mode 0600.
  if (Status made = create_private_file(file); !made.ok()) return error(kCopyDatabaseFailed + made.error());
  // Declared before the statement, so the statement is destroyed first and the lock covers
  // preparing, running and finalising it.
  auto lock = db.lock();
  auto st = db.prepare("VACUUM INTO ?1");
  if (!st.ok()) return error(kCopyDatabaseFailed + st.error());
  st->bind(1, path_to_text(file));
  auto run = st->run();
  if (!run.ok()) return error(kCopyDatabaseFailed + run.error());
  return ok_status();
}

Status copy_database(Db& db, const fs::path& dest) {
  remove_database_side_files(dest);
  const fs::path part = part_path_of(dest);
  // Errors from here already carry the kCopyDatabaseFailed prefix and pass through unchanged; the
  // rename's error below gets it added.
  QUIP_CHECK(vacuum_into(db, part));
  auto done = commit_temp_file(part, dest);
  if (!done.ok()) return error(kCopyDatabaseFailed + done.error());
  return ok_status();
}

}  // namespace quip::library
