// The updater's two operations, free of any window: asking the maker's service whether a newer
// release exists, and downloading, verifying and installing the one it named. The shell runs
// them on a worker thread and relays the progress to the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "util/result.h"

namespace quip::update {

// Every address the updater asks, redirects included, is https, or plain http to 127.0.0.1 only.
inline constexpr const char* kManifestRedirectRefused =
    "The update service sent Quipstack on to an address that isn't a secure one, so nothing was checked.";
inline constexpr const char* kDownloadRedirectRefused =
    "The update's download was sent on to an address that isn't a secure one, so it wasn't installed.";

// The manifest's address under the service base: https, or http to 127.0.0.1 only.
Result<std::string> manifest_url(const std::string& service_base);

// The newer release on offer, nothing when the newest is not newer than `running`, or why the
// manifest could not be fetched or read.
Result<std::optional<Release>> check_for_update(const net::HttpClient& http, const std::string& service_base,
                                                std::string_view running);

struct InstallEvent {
  enum Kind { Started, Progress, Finished } kind;
  uint64_t value = 0;  // Started: the length (0 unknown); Progress: bytes since the last event
};
using InstallProgress = std::function<void(const InstallEvent&)>;

// Downloads the release into <app_root>/download.zip.part (never more than its manifest size),
// checks it against `key` while it arrives, requires the signed comment to name the release's
// version and that version to be newer than `running`, then installs it (install.h). The part
// file is removed in every case.
Status download_and_install(const net::HttpClient& http, const Release& release, std::string_view running,
                            const PublicKey& key, const std::filesystem::path& app_root,
                            const InstallProgress& progress, const FaultHook& fault = {});

}  // namespace quip::update
