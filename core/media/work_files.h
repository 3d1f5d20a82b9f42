// Files handed to other programs, in the per-user work folder: named copies of stored files
// and render outputs of the front end, each under <work_dir>/<first 12 digest digits>/<name>.
// Names are slugs, so nothing can leave its folder; files are written through a temporary name.
#pragma once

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

}  // namespace quip
