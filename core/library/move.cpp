// Moving the library (see move.h).
#include "library/move.h"

#include <sys/stat.h>

#include <system_error>
#include <utility>
#include <vector>

#include "library/copy_database.h"
#include "library/file_ops.h"
#include "library/folder_files.h"
#include "library/named_files.h"
#include "library/path_rules.h"
#include "library/pointer_file.h"
#include "library/stored_paths.h"
#include "store/schema.h"
#include "util/files.h"
#include "util/text.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

Status copy_listed(const fs::path& target, const std::string& name, const fs::path& source) {
  const fs::path dest = target / name;
  QUIP_CHECK(make_folders(dest.parent_path()));
  auto copied = copy_file_through_part(source, dest);
  if (!copied.ok()) return error(kCouldntCopy + name + ": " + copied.error());
  return ok_status();
}

// Where a folder really is: absolute, with the links of its existing part followed and the
// rest made plain (`.` and `..` taken out).
Result<fs::path> resolved(const fs::path& folder) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return error(kCouldntUseFolder + ec.message());
  return out;
}

// The target is compared as written and as resolved: a link (or `..`) that leads into the
// library would otherwise put the copy, its database included, inside the library's own
// folders, where the asset route serves it.
Status check_target(const fs::path& target, const fs::path& library_dir, const fs::path& default_dir) {
  QUIP_TRY(const fs::path real_target, resolved(target));
  QUIP_TRY(const fs::path real_library, resolved(library_dir));
  const bool at_default = paths_equal(library_dir, default_dir);
  for (const auto& [to, lib] : {std::pair{target, library_dir}, std::pair{real_target, real_library}}) {
    if (path_inside(to, lib / "media") || path_inside(to, lib / "thumbs")) return error(kPickOutside);
    if (path_inside(to, lib) && !paths_equal(to, lib) && !at_default) return error(kPickOutside);
  }
  return ok_status();
}

}  // namespace

Result<bool> move_library(const fs::path& target, const fs::path& library_dir,
                          const fs::path& default_dir, Db& db, ProgressThrottle& progress) {
  if (paths_equal(target, library_dir)) return false;
  QUIP_CHECK(check_target(target, library_dir, default_dir));
  if (!is_valid_utf8(target.native())) return error(kInvalidUtf8Path);
  {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return error(kCouldntUseFolder + ec.message());
    if (!fs::is_directory(target, ec)) return error(kCouldntUseFolder + os_error_text(ENOTDIR));
  }
  const fs::path db_dest = target / kDatabaseFileName;
  if (is_regular(db_dest)) {
    QUIP_CHECK(write_library_pointer(default_dir, target));
    return true;
  }

  FileList files;
  list_folder_files(library_dir, library_dir / "media", files);
  list_folder_files(library_dir, library_dir / "thumbs", files);
  const uint64_t total = files.size() + 1;
  for (size_t i = 0; i < files.size(); ++i) {
    QUIP_CHECK(copy_listed(target, files[i].name, files[i].source));
    if (i % 10 == 0) progress.report(i + 1, total);
  }

  // The copy goes to a part file first: it is completed (files the first pass missed, paths
  // moved to the new folder) and flushed before it appears as jestfolio.db.
  remove_database_side_files(db_dest);
  const fs::path db_part = part_path_of(db_dest);
  QUIP_CHECK(vacuum_into(db, db_part));
  // A database that cannot be listed here fails its own checks below; the first pass copied
  // every file there was.
  auto named = read_named_files(db_part, library_dir);
  for (const std::string& name : named.ok() ? named->names : std::vector<std::string>{}) {
    const fs::path dest = target / name;
    const fs::path source = library_dir / name;
    if (is_regular(dest) || !is_regular(source)) continue;
    QUIP_CHECK(copy_listed(target, name, source));
  }
  {
    auto rewritten = rewrite_stored_paths(db_part, library_dir, target);
    if (!rewritten.ok()) return error(kCopyDatabaseFailed + rewritten.error());
  }
  remove_database_side_files(db_part);
  flush_folder_tree(target);
  {
    auto committed = commit_temp_file(db_part, db_dest);
    if (!committed.ok()) return error(kCopyDatabaseFailed + committed.error());
  }
  progress.report(total, total);
  QUIP_CHECK(write_library_pointer(default_dir, target));
  return false;
}

}  // namespace quip::library
