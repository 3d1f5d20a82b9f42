// Named copies and render outputs in the work folder. Every name is a slug (letters, digits
// and "-" only) and every digest and extension is checked, so no value from a meme record or
// a caller can point a write outside its folder.
#include "media/work_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "store/media_path.h"
#include "media/sniff.h"
#include "store/text_forms.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/sha256.h"

namespace quip {

namespace fs = std::filesystem;

namespace {

constexpr size_t kFolderDigits = 12;

// Held by a prune and by the reuse of an existing copy, so a copy handed over again is never
// removed between being chosen and having its time refreshed.
std::mutex& prune_mutex() {
  static std::mutex m;
  return m;
}

int64_t mtime_ms(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

void prune_after_write(const fs::path& work_dir) { (void)prune_work_files(work_dir, now_ms()); }

// The checked work folder, then the copy's own folder inside it.
Status make_folder(const fs::path& work_dir, const fs::path& folder) {
  auto made = ensure_work_dir(work_dir);
  if (!made.ok()) return std::move(made).take_error();
  return create_private_folders(folder);
}

// A readable file name that stays inside its folder.
Result<std::string> safe_name(std::string_view slug_source, std::string_view fallback_source,
                              std::string_view ext) {
  std::string name = slugify(slug_source);
  if (name.empty()) name = slugify(fallback_source);
  if (name.empty()) name = "meme";
  if (!is_safe_ext(ext) || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos) {
    return error("That file name can't be used.");
  }
  return name + "." + std::string(ext);
}

}  // namespace

Result<fs::path> export_named_copy(const fs::path& work_dir, const Meme& meme) {
  if (!is_sha256_hex(meme.file.sha256) || !is_safe_ext(meme.file.ext)) {
    return error("That meme's file name isn't valid.");
  }
  QUIP_TRY(std::string name, safe_name(meme.slug, meme.title, meme.file.ext));
  const fs::path folder = work_dir / meme.file.sha256.substr(0, kFolderDigits);
  QUIP_CHECK(make_folder(work_dir, folder));
  const fs::path target = folder / name;
  {
    std::lock_guard<std::mutex> hold(prune_mutex());
    // Handed over again: its time is refreshed, so the clean-up counts its age from now.
    if (::utimensat(AT_FDCWD, target.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0) return target;
  }
  // Copied under a temporary name and renamed, so a half-written copy never has the name.
  QUIP_CHECK(copy_file_atomic(meme.path, target, ".tmp"));
  prune_after_write(work_dir);
  return target;
}

Result<fs::path> write_render_output(const fs::path& work_dir, std::string_view bytes,
                                     std::string_view name) {
  auto info = sniff_media(bytes);
  if (!info) return error(kUnrecognisedRenderMessage);
  const std::string digest = sha256_hex(bytes);
  QUIP_TRY(std::string file_name, safe_name(name, "", info->ext));
  const fs::path folder = work_dir / digest.substr(0, kFolderDigits);
  QUIP_CHECK(make_folder(work_dir, folder));
  const fs::path target = folder / file_name;
  QUIP_CHECK(write_file_atomic(target, bytes));
  prune_after_write(work_dir);
  return target;
}

WorkFilesPruned prune_work_files(const fs::path& work_dir, int64_t now, const WorkFileLimits& limits) {
  WorkFilesPruned pruned;
  struct stat top {};
  if (::lstat(work_dir.c_str(), &top) != 0 || !S_ISDIR(top.st_mode) || top.st_uid != ::getuid()) return pruned;
  struct File {
    fs::path path;
    int64_t mtime = 0;
    uint64_t size = 0;
  };
  std::lock_guard<std::mutex> hold(prune_mutex());
  std::vector<File> files;
  std::vector<fs::path> folders;
  std::vector<int64_t> folder_mtimes;
  uint64_t total = 0;
  auto take = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(p);
      folder_mtimes.push_back(mtime_ms(st));
    } else if (S_ISREG(st.st_mode)) {
      files.push_back({p, mtime_ms(st), static_cast<uint64_t>(st.st_size)});
      total += static_cast<uint64_t>(st.st_size);
    }
  };
  std::error_code ec;
  for (fs::directory_iterator it(work_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) take(it->path());
  const size_t top_folders = folders.size();
  for (size_t i = 0; i < top_folders; ++i) {
    std::error_code sub;
    for (fs::directory_iterator it(folders[i], sub); !sub && it != fs::directory_iterator(); it.increment(sub)) {
      struct stat st {};
      // One level of copy folders only: nothing the application makes lies deeper.
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) take(it->path());
    }
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.mtime < b.mtime; });
  for (const File& f : files) {
    const int64_t age = now - f.mtime;
    if (age < limits.keep_young_ms) break;  // sorted: every later file is younger still
    if (age <= limits.max_age_ms && total <= limits.max_total_bytes) break;
    if (::unlink(f.path.c_str()) != 0) continue;
    total -= f.size;
    ++pruned.files;
    pruned.bytes += f.size;
  }
  // Copy folders left empty go too (rmdir refuses the others), unless just made: a copy may be
  // about to be written into one.
  for (size_t i = 0; i < top_folders; ++i) {
    if (now - folder_mtimes[i] >= limits.keep_young_ms) ::rmdir(folders[i].c_str());
  }
  return pruned;
}

}  // namespace quip
