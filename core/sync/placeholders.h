// The portable form of media paths inside Studio project documents that travel through
// own-library sync. On the way out every local media-file path becomes
// "{{media}}/<2 hex>/<64 hex>.<ext>"; on the way in every such placeholder becomes this
// computer's own media path, in the JSON-escaped form in which the front end writes paths.
//
// Both rewrites work on the raw document text (never parsed as JSON), copy everything outside
// a match byte for byte, and find matches leftmost first without overlap. They are linear
// scanners: a substring search for the fixed prefix, then a fixed-shape tail match, so a
// multi-megabyte document costs one pass.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quip::sync {

// The text as it stands between the quotation marks of a JSON string: '"' and '\' escaped,
// \b \t \n \f \r for those controls, \u00xx for the other controls below U+0020; everything
// else (the solidus, U+007F and non-ASCII characters included) unchanged.
std::string json_escape_path(std::string_view text);

// Outbound: every "<escaped media folder><sep><2 hex><sep><64 hex>.<ext>" (sep either an
// escaped reverse solidus pair or a solidus) becomes "{{media}}/<2 hex>/<64 hex>.<ext>".
std::string to_media_placeholders(std::string_view doc, const std::filesystem::path& media_dir);

// Inbound: every "{{media}}/<2 hex>/<64 hex>.<ext>" becomes the JSON-escaped media path of
// that digest and extension under `media_dir` (the subfolder taken from the digest).
std::string from_media_placeholders(std::string_view doc,
                                    const std::filesystem::path& media_dir);

}  // namespace quip::sync
