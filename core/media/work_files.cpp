// Named copies and render outputs in the work folder. Every name is a slug (letters, digits
// and "-" only) and every digest and extension is checked, so no value from a meme record or
// a caller can point a write outside its folder.
#include "media/work_files.h"

#include <system_error>

#include "store/media_path.h"
#include "media/sniff.h"
#include "store/text_forms.h"
#include "util/files.h"
#include "util/sha256.h"

namespace quip {

namespace fs = std::filesystem;

namespace {

constexpr size_t kFolderDigits = 12;

Status make_folder(const fs::path& work_dir, const fs::path& folder) {
  if (work_dir == work_dir_path()) {
    auto made = ensure_work_dir();
    if (!made.ok()) return std::move(made).take_error();
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error(ec.message());
  return ok_status();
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
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) return target;
  // Copied under a temporary name and renamed, so a half-written copy never has the name.
  QUIP_CHECK(copy_file_atomic(meme.path, target, ".tmp"));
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
  return target;
}

}  // namespace quip
