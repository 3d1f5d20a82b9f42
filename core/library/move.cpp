// Moving the library (see move.h).
#include "library/move.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "library/copy_database.h"
#include "library/file_ops.h"
#include "library/folder_files.h"
#include "library/path_rules.h"
#include "library/pointer_file.h"
#include "library/stored_paths.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "util/files.h"
#include "util/sha256.h"
#include "util/text.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The relative names of the files the copied database names: each meme's media file and the
// thumbnails in the library's `thumbs` folder (digests and extensions checked before use).
std::vector<std::string> named_files(const fs::path& db_file, const fs::path& library_dir) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT sha256, ext, thumb FROM memes", -1, &st, nullptr) == SQLITE_OK) {
    const std::optional<fs::path> old_library = library_dir;
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto text = [&](int col) {
        const unsigned char* p = sqlite3_column_text(st, col);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
      };
      const std::string sha = text(0), ext = text(1), thumb = text(2);
      if (is_sha256_hex(sha) && is_safe_ext(ext))
        out.push_back("media/" + sha.substr(0, 2) + "/" + sha + "." + ext);
      if (auto name = library_thumb_name(thumb, old_library)) out.push_back("thumbs/" + *name);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

Status copy_listed(const fs::path& target, const std::string& name, const fs::path& source) {
  const fs::path dest = target / name;
  QUIP_CHECK(make_folders(dest.parent_path()));
  auto copied = copy_file_through_part(source, dest);
  if (!copied.ok()) return error(kCouldntCopy + name + ": " + copied.error());
  return ok_status();
}

}  // namespace

Result<bool> move_library(const fs::path& target, const fs::path& library_dir,
                          const fs::path& default_dir, Db& db, ProgressThrottle& progress) {
  if (paths_equal(target, library_dir)) return false;
  if (path_inside(target, library_dir / "media") || path_inside(target, library_dir / "thumbs"))
    return error(kPickOutside);
  if (path_inside(target, library_dir) && !paths_equal(library_dir, default_dir))
    return error(kPickOutside);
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
  for (const std::string& name : named_files(db_part, library_dir)) {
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
