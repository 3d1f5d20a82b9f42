// The one check for digests and extensions that arrive from outside the process (the sync
// service, request headers) before they become parts of a media path, and whether the stored
// file of such a pair is present. Everything in sync that builds a path from outside names
// goes through here, so no path is ever built from a separator or a "..".
#pragma once

#include <filesystem>
#include <string_view>

namespace quip::sync {

// Exactly 64 lower-case hexadecimal digits.
bool is_digest(std::string_view text);
// One or more ASCII letters and digits.
bool is_extension(std::string_view text);
// Both of the above.
bool is_blob_name(std::string_view sha256, std::string_view ext);

// True when the pair is well formed and a file's metadata at its media path can be read.
bool blob_present(const std::filesystem::path& media_dir, std::string_view sha256,
                  std::string_view ext);

}  // namespace quip::sync
