// Media files that sync brings in: which of a list are missing from the media folder, and
// storing one downloaded file under its digest once the digest is confirmed. Neither touches
// the database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace quip::sync {

inline constexpr const char* kMissingShaMessage = "missing sha";
inline constexpr const char* kMissingExtMessage = "missing ext";
inline constexpr const char* kChecksumMessage = "The downloaded file didn't match its checksum.";

// The digests of the well-formed pairs whose media file is absent, in request order (a pair
// listed twice is reported twice). Malformed pairs are left out and not looked up.
std::vector<std::string> missing_shas(const std::filesystem::path& media_dir,
                                      const std::vector<std::pair<std::string, std::string>>& shas);

// Stores `body` at media_path(media_dir, sha, ext) after checking that its SHA-256 equals
// `sha` exactly; `sha`/`ext` are the header values (nullopt when absent). The body is written
// under the final name with ".part" appended, flushed, and renamed into place.
Status store_blob(const std::filesystem::path& media_dir, std::string_view body,
                  const std::optional<std::string>& sha, const std::optional<std::string>& ext);

}  // namespace quip::sync
