// The update manifest (/updates/latest.json on the maker's service): the newest release's
// version, date and notes, and per platform the address, size and minisign signature of its
// archive. Only the Linux x86-64 entry is read here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

#include "util/result.h"

namespace quip::update {

inline constexpr uint64_t kManifestLimit = 64 * 1024;
inline constexpr uint64_t kReleaseLimit = 512ull * 1024 * 1024;
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct Release {
  std::string version;
  std::string date;
  std::string notes;
  std::string url;        // of the ZIP archive
  uint64_t size = 0;      // its exact length in bytes
  std::string signature;  // the minisign signature file's text
  nlohmann::json raw;     // the manifest as read
};

// Reads the manifest text. Fails with a sentence for text that is no JSON object, lacks a
// version or the platform entry, names an address other than https (http only to 127.0.0.1),
// or gives a size of 0 or over 512 MiB.
Result<Release> parse_manifest(std::string_view text);

// Whether an archive may be fetched from `url`: https, or http to the loopback address only.
bool release_url_allowed(std::string_view url);

// The signature as the manifest may carry it: the signature file's text, or that text
// Base64-encoded whole. Nothing when it is neither.
std::optional<std::string> signature_text(std::string_view field);

}  // namespace quip::update
