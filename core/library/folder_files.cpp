// The lister of a library's files (see folder_files.h).
#include "library/folder_files.h"

#include <system_error>

#include "util/text.h"

namespace quip::library {

namespace fs = std::filesystem;

bool has_part_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "part";
}

std::string path_to_text(const fs::path& path) { return to_valid_utf8(path.native()); }

void list_folder_files(const fs::path& base, const fs::path& folder, FileList& list, Links links,
                       size_t* skipped) {
  auto skip = [&] {
    if (skipped) ++*skipped;
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code st_ec;
    const fs::file_status link = entry.symlink_status(st_ec);
    if (st_ec) continue;
    if (fs::is_directory(link)) {
      list_folder_files(base, entry.path(), list, links, skipped);
      continue;
    }
    if (fs::is_symlink(link)) {
      if (links == Links::Skipped) {
        skip();
        continue;
      }
      // A link to a file is listed (its target's bytes are copied); a link to a folder is not
      // followed, so no loop can make the list endless.
      const fs::file_status target = entry.status(st_ec);
      if (st_ec || fs::is_directory(target)) continue;
    } else if (!fs::is_regular_file(link)) {
      skip();
      continue;
    }
    const std::string file_name = entry.path().filename().native();
    if (has_part_extension(file_name)) continue;
    std::string name = path_to_text(entry.path().lexically_relative(base));
    for (char& c : name)
      if (c == '\\') c = '/';
    list.push_back(FolderFile{std::move(name), entry.path()});
  }
}

}  // namespace quip::library
