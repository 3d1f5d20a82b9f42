// The files a library database names, by their names relative to the library folder: what a
// move copies when its first pass missed it, and all that a restore unpacks from a backup.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/result.h"

namespace quip::library {

struct NamedFiles {
  // Each meme's media file "media/<2 hex>/<digest>.<ext>" (digest and extension checked) and
  // thumbnails "thumbs/<name>": the one its `thumb` column names inside `library_dir`'s
  // thumbs folder and "thumbs/<digest>.webp", the name a meme's thumbnail is given. In the
  // order of the memes, each name once.
  std::vector<std::string> names;
  // The digests written in Studio projects (runs of exactly 64 hex digits in a document or a
  // thumbnail), whose stored files a project still uses when no meme names them.
  std::unordered_set<std::string> project_digests;

  // True for a name in `names`, or a stored file's name "media/<2 hex>/<digest>.<ext>" whose
  // digest a project holds.
  bool holds(std::string_view relative) const;

 private:
  friend Result<NamedFiles> read_named_files(const std::filesystem::path&, const std::filesystem::path&);
  std::unordered_set<std::string> index_;
};

// Reads the database file on a read-only connection of its own; the database's text on failure.
Result<NamedFiles> read_named_files(const std::filesystem::path& db_file, const std::filesystem::path& library_dir);

// The digest of a stored file's name "media/<2 hex>/<digest>.<ext>" (the folder the digest's
// first two digits), or empty for any other name.
std::string_view stored_file_digest(std::string_view relative);

}  // namespace quip::library
