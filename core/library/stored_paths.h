// After a move or a restore the copied database still names files by the absolute paths of the
// library it came from: a meme's `thumb`, and media paths inside Studio project documents
// (written JSON-escaped, as the front end writes paths). These are rewritten to the new library
// folder, in the copy, before it becomes the library.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::library {

// The text between the quotation marks of a JSON string holding `text`.
std::string json_string_contents(std::string_view text);

// The file name of a thumbnail path "<folder>/thumbs/<name>" (either separator) when <folder>
// matches: equal to `old_library` when given, else any absolute folder.
std::optional<std::string> library_thumb_name(std::string_view value,
                                              const std::optional<std::filesystem::path>& old_library);

// A thumbnail path "<folder>/thumbs/<name>" (either separator) rewritten to
// "<new_library>/thumbs/<name>"; nothing when it is no such path, or when `old_library` is given
// and <folder> is not that folder (path equality), or when, without it, <folder> is not absolute.
std::optional<std::string> rewrite_thumb_path(std::string_view value,
                                              const std::optional<std::filesystem::path>& old_library,
                                              const std::filesystem::path& new_library);

// Every JSON string of the document holding "<folder>/media/<2 hex>/<64 hex>.<ext>" (separators
// `/` or an escaped `\`) with <folder> matching as above becomes the JSON-escaped media path of
// that file under <new_library>/media. Everything else is copied unchanged.
std::string rewrite_document_paths(std::string_view doc,
                                   const std::optional<std::filesystem::path>& old_library,
                                   const std::filesystem::path& new_library);

// Applies both rewrites to the database file in one transaction on a connection of its own.
Status rewrite_stored_paths(const std::filesystem::path& db_file,
                            const std::optional<std::filesystem::path>& old_library,
                            const std::filesystem::path& new_library);

}  // namespace quip::library
