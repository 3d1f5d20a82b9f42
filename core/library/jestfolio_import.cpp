// The Jestfolio import (see jestfolio_import.h).
#include "library/jestfolio_import.h"

#include <mutex>
#include <system_error>

#include "library/file_ops.h"
#include "library/folder_files.h"
#include "library/jestfolio_merge.h"
#include "library/scratch.h"
#include "store/schema.h"
#include "store/settings.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffixes[] = {"", "-wal", "-shm"};
// What the copies and the attached database may leave besides: part files and a journal.
constexpr const char* kSideSuffixes[] = {".part", "-wal.part", "-shm.part", "-journal"};

fs::path with_suffix(const fs::path& p, const char* suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

void remove_scratch(const fs::path& scratch) {
  std::error_code ec;
  for (const char* s : kSuffixes) fs::remove(with_suffix(scratch, s), ec);
  for (const char* s : kSideSuffixes) fs::remove(with_suffix(scratch, s), ec);
}

}  // namespace

std::optional<fs::path> jestfolio_folder(const fs::path& data_dir) {
  std::string text = data_dir.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path dir(text);
  const fs::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return std::nullopt;
  const fs::path folder = parent / kJestfolioIdentifier;
  std::error_code ec;
  if (!fs::is_regular_file(folder / kDatabaseFileName, ec)) return std::nullopt;
  return folder;
}

Result<std::string> jestfolio_status_json(AppState& state, const fs::path& data_dir) {
  Json imported = nullptr;
  {
    auto lock = state.db->lock();
    QUIP_TRY(SettingsMap settings, list_settings(*state.db));
    auto it = settings.find("jestfolioImportedAt");
    if (it != settings.end()) imported = it->second;
  }
  Json out = Json::object();
  out["found"] = jestfolio_folder(data_dir).has_value();
  out["importedAt"] = imported;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<ImportCounts> import_jestfolio(AppState& state, const fs::path& data_dir) {
  const auto folder = jestfolio_folder(data_dir);
  if (!folder) return error(kNoJestfolio);
  // One import at a time: they share the scratch copy's name.
  static std::mutex one_at_a_time;
  std::lock_guard running(one_at_a_time);
  QUIP_TRY(const fs::path scratch_folder, ensure_scratch_dir(state.library_dir));
  const fs::path scratch = scratch_folder / kScratchName;
  const fs::path source = *folder / kDatabaseFileName;
  // What an earlier import left, when it was killed midway.
  remove_scratch(scratch);
  // The copies first, without the library's lock (a library of hundreds of megabytes held every
  // other command for over a second): the database's scratch copy, then the files the merge
  // will name.
  auto copy_files = [&]() -> Status {
    for (const char* suffix : kSuffixes) {
      const fs::path from = with_suffix(source, suffix);
      std::error_code ec;
      if (!fs::exists(from, ec)) continue;
      auto copied = copy_file_through_part(from, with_suffix(scratch, suffix));
      if (!copied.ok()) return error(kCouldntReadJestfolio + copied.error());
    }
    const std::optional<fs::path> library_file = state.db->file();
    if (!library_file) return ok_status();  // a library in memory: the merge copies them
    auto old = Db::open_existing(scratch, Db::Access::ReadWrite);
    if (!old.ok()) return error(kCouldntReadJestfolio + old.error());
    QUIP_TRY(std::shared_ptr<Db> library, Db::open_existing(*library_file, Db::Access::ReadOnly));
    Status files = copy_jestfolio_files(**old, *library, *folder, state.media_dir, state.thumbs_dir);
    if (!files.ok()) return error(kCouldntReadJestfolio + files.error());
    return ok_status();
  };
  if (Status copied = copy_files(); !copied.ok()) {
    // Nothing is kept of a failed import: its copies hold another program's library.
    remove_scratch(scratch);
    return std::move(copied).take_error();
  }
  // Then the merge, in one transaction under the lock: rows only.
  Db& db = *state.db;
  auto lock = db.lock();
  Status attached = [&]() -> Status {
    QUIP_TRY(auto st, db.prepare("ATTACH DATABASE ?1 AS old"));
    st.bind(1, path_to_text(scratch));
    QUIP_CHECK(st.run());
    return ok_status();
  }();
  if (!attached.ok()) {
    remove_scratch(scratch);
    return std::move(attached).take_error();
  }
  auto merged = merge_jestfolio_library(db, *folder, state.media_dir, state.thumbs_dir);
  (void)db.exec("DETACH DATABASE old");
  remove_scratch(scratch);
  return merged;
}

}  // namespace quip::library
