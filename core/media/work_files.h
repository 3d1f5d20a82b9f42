// Files handed to other programs, in the per-user work folder: named copies of stored files
// and render outputs of the front end, each under <work_dir>/<first 12 digest digits>/<name>.
// Names are slugs, so nothing can leave its folder; files are written through a temporary name.
// The work folder usually lives in memory ($XDG_RUNTIME_DIR), so copies no handover still needs
// are removed: at start and after each new copy, those past a day and the oldest beyond a total,
// never one made or handed over again in the last minutes (a paste may still be reading it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "store/records.h"
#include "util/result.h"

namespace quip {

inline constexpr const char* kUnrecognisedRenderMessage = "Unrecognised render output";

// A copy of the meme's stored file under its readable name (slug, else slugify(title), else
// "meme"); an existing copy is used unchanged.
Result<std::filesystem::path> export_named_copy(const std::filesystem::path& work_dir,
                                                const Meme& meme);
// Writes rendered bytes under slugify(name) (or "meme") and the sniffed extension, replacing
// a file of that name.
Result<std::filesystem::path> write_render_output(const std::filesystem::path& work_dir,
                                                  std::string_view bytes, std::string_view name);

struct WorkFileLimits {
  int64_t max_age_ms = 0;        // files last handed over longer ago than this go
  uint64_t max_total_bytes = 0;  // above this total the oldest go
  int64_t keep_young_ms = 0;     // never a file handed over more recently than this
};
inline constexpr WorkFileLimits kWorkFileLimits{24 * 3600 * 1000, uint64_t{1} << 30, 5 * 60 * 1000};
inline constexpr WorkFileLimits kWorkFilesAtStart = kWorkFileLimits;

struct WorkFilesPruned {
  size_t files = 0;
  uint64_t bytes = 0;
};

// Removes the work folder's files (at its top and in its copy folders) that the limits let go,
// oldest first by the time each was last handed over (its modification time), and copy folders
// left empty. Touches nothing when the folder is not a private folder of this user.
WorkFilesPruned prune_work_files(const std::filesystem::path& work_dir, int64_t now_ms,
                                 const WorkFileLimits& limits = kWorkFileLimits);

}  // namespace quip
