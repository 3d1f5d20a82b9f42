// Start-up removal of what a crash left behind (see leftovers.h).
#include "library/leftovers.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "library/folder_files.h"
#include "library/scratch.h"
#include "media/work_files.h"
#include "store/media_path.h"
#include "media/remove.h"
#include "store/meme_queries.h"

namespace quip::library {
namespace {

namespace fs = std::filesystem;

// Clears away at start-up what earlier runs left: part files, scratch files, unfinished library
// folders, work copies and stored files that nothing refers to. `started_ms` separates old from
// new, so a file this run is writing meanwhile is kept. Stored files are first collected from disk
// without the database lock. The lock is then taken only if there are candidates, and held through
// both check and removal, so that no reference can be added under it in between.
bool is_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The file's size and modification time by lstat; false for anything but a regular file.
bool regular_file(const fs::path& p, uint64_t& size, int64_t& mtime_ms) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  // Fractions of a millisecond are cut off: 5 s and 1,999,999 ns give 5001. A file written in the
  // very millisecond of the start can therefore equal `started_ms`, which is why callers keep
  // equal times too.
  mtime_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return true;
}

// Every part file at any depth of `folder` older than `started_ms`.
void remove_part_files(const fs::path& folder, int64_t started_ms, LeftoverCount& count) {
  std::error_code ec;
  // By default the walk does not enter linked folders, so it stays inside `folder`. A subfolder
  // without read permission is passed over instead of ending the walk.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& p = it->path();
    if (!has_part_extension(p.filename().native())) continue;
    uint64_t size = 0;
    int64_t mtime = 0;
    if (!regular_file(p, size, mtime) || mtime >= started_ms) continue;
    std::error_code rm;
    // True only when something was really removed, so a file already gone is not counted.
    if (fs::remove(p, rm)) {
      ++count.part_files;
      count.part_bytes += size;
    }
  }
}

// What the disk scan keeps for the later database check; the size is taken now because it is
// needed for the report after the file is gone.
struct StoredName {
  fs::path path;
  std::string digest;
  std::string ext;
  uint64_t size = 0;
};

}  // namespace

LeftoverCount clean_leftovers(AppState& state, int64_t started_ms) {
  LeftoverCount count;
  const ScratchCount scratch = clear_scratch(state.library_dir, started_ms);
  count.scratch_files = scratch.files;
  count.scratch_bytes = scratch.bytes;
  // A restore makes its new folder beside the library, or in the default folder.
  count.unfinished_folders = remove_unfinished_folders(state.default_library_dir, started_ms);
  // The default folder was handled just above, so it is not gone through again when the library
  // lies directly in it.
  if (const fs::path parent = state.library_dir.parent_path(); !parent.empty() && parent != state.default_library_dir)
    count.unfinished_folders += remove_unfinished_folders(parent, started_ms);
  const WorkFilesPruned work = prune_work_files(state.work_dir, started_ms, kWorkFilesAtStart);
  count.work_files = work.files;
  count.work_bytes = work.bytes;
  remove_part_files(state.media_dir, started_ms, count);
  remove_part_files(state.thumbs_dir, started_ms, count);

  // Stored files are named <media>/<first two digits>/<digest>.<ext>; anything else is not ours
  // to judge and stays.
  std::vector<StoredName> stored;
  std::error_code ec;
  for (fs::directory_iterator d(state.media_dir, ec); !ec && d != fs::directory_iterator(); d.increment(ec)) {
    std::error_code sub_ec;
    if (!d->is_directory(sub_ec) || d->is_symlink(sub_ec)) continue;
    const std::string folder = d->path().filename().native();
    for (fs::directory_iterator f(d->path(), sub_ec); !sub_ec && f != fs::directory_iterator(); f.increment(sub_ec)) {
      const std::string name = f->path().filename().native();
      // A digest contains no dot, so the first one ends it and the rest is the extension. A digest
      // starting with "3f" is accepted only in the folder "3f".
      const size_t dot = name.find('.');
      if (dot == std::string::npos) continue;
      std::string digest = name.substr(0, dot), ext = name.substr(dot + 1);
      if (!is_digest(digest) || !is_safe_ext(ext) || digest.substr(0, 2) != folder) continue;
      uint64_t size = 0;
      int64_t mtime = 0;
      if (!regular_file(f->path(), size, mtime) || mtime >= started_ms) continue;
      stored.push_back({f->path(), std::move(digest), std::move(ext), size});
    }
  }

  if (!stored.empty()) {
    auto lock = state.db->lock();
    // The digests of every meme at once; only the rest get the full check.
    std::unordered_set<std::string> named;
    auto st = state.db->prepare("SELECT sha256 FROM memes");
    bool listed = st.ok();
    while (listed) {
      auto row = st->step();
      if (!row.ok()) {
        // A listing that broke off may lack digests still in use, so nothing stored is removed on
        // the strength of it.
        listed = false;
        break;
      }
      if (!*row) break;
      auto text = st->opt_text(0);
      // A row without a readable digest adds nothing to the set; the full check below still stands
      // before any removal.
      if (text.ok() && *text) named.insert(**text);
    }
    if (listed) {
      for (const StoredName& s : stored) {
        if (named.count(s.digest)) continue;
        // Being absent from `named` only means that no listed meme has the digest. An error in
        // this check counts as in use, and the file stays.
        auto unused = blob_unreferenced(*state.db, s.digest);
        if (!unused.ok() || !*unused) continue;
        std::error_code exists_ec;
        // Skips a file that has gone since the scan, so it does not enter the totals.
        if (!fs::exists(media_path(state.media_dir, s.digest, s.ext), exists_ec)) continue;
        remove_media_files(state, s.digest, s.ext);
        ++count.orphan_files;
        count.orphan_bytes += s.size;
      }
    }
  }
  if (count.part_files + count.orphan_files + count.scratch_files > 0) {
    std::fprintf(stderr,
                 "quipstack: removed what an interrupted run left: %zu part files (%llu bytes), %zu stored "
                 "files no meme or project names (%llu bytes), %zu scratch files (%llu bytes)\n",
                 count.part_files, static_cast<unsigned long long>(count.part_bytes), count.orphan_files,
                 static_cast<unsigned long long>(count.orphan_bytes), count.scratch_files,
                 static_cast<unsigned long long>(count.scratch_bytes));
  }
  if (count.unfinished_folders > 0) {
    std::fprintf(stderr, "quipstack: removed %zu library folders an interrupted restore left half-filled\n",
                 count.unfinished_folders);
  }
  if (count.work_files > 0) {
    std::fprintf(stderr, "quipstack: removed %zu copies handed to other programs earlier (%llu bytes)\n",
                 count.work_files, static_cast<unsigned long long>(count.work_bytes));
  }
  return count;
}

}  // namespace quip::library
