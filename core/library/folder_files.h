// Listing a library's files (its `media` and `thumbs` folders) for a backup or a move: every
// file at any depth in the order the file system lists them, named relative to a base folder
// with `/` separators. Files with the extension `part` are still being written and are left out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quip::library {

struct FolderFile {
  std::string name;              // relative to the base, `/`-separated, valid UTF-8
  std::filesystem::path source;  // full path
};
using FileList = std::vector<FolderFile>;

// True for a file name whose extension (the text after its last dot, when that dot is not the
// first character) is exactly "part".
bool has_part_extension(std::string_view file_name);

// Which entries besides regular files are listed.
enum class Links {
  FilesFollowed,  // a link to a file is listed (its target's bytes are copied); folders not
  Skipped,        // regular files only, by lstat: nothing outside the folder can be listed
};

// Appends every file under `folder` to `list`, named relative to `base` (the folder itself or
// one above it). A folder that cannot be listed, and entries that cannot be read, add nothing.
// Links to folders are not followed. With `skipped`, counts the entries left out that are
// neither folders nor listed files (links under Links::Skipped, sockets, devices, ...).
void list_folder_files(const std::filesystem::path& base, const std::filesystem::path& folder,
                       FileList& list, Links links = Links::FilesFollowed, size_t* skipped = nullptr);

// A path as UTF-8 text with anything invalid replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace quip::library
