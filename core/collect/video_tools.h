// The tools folder (yt-dlp and FFmpeg, fetched on demand): its layout, the status, and the
// verified download with its progress. On Linux the programs carry no ".exe": tools/yt-dlp and
// tools/ffmpeg/ffmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace quip::collect {

inline constexpr uint64_t kYtDlpEstimate = 18'000'000;
inline constexpr uint64_t kFfmpegEstimate = 67'871'697;
inline constexpr const char* kToolsBusy = "The video tools are already downloading.";
inline constexpr const char* kToolsMismatch = "The video tools didn't download correctly. Try again.";
inline constexpr const char* kFfmpegUnavailable =
    "FFmpeg can't be downloaded for this system yet. Install the system's ffmpeg package: Quipstack uses it from there.";

std::filesystem::path tool_exe_path(const std::filesystem::path& tools_dir, std::string_view name);

// The first executable file of that name in an absolute folder of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Where FFmpeg is, as handed to yt-dlp: tools/ffmpeg when tools/ffmpeg/ffmpeg is a file, else
// the folder of the first ffmpeg on PATH (the system's package); the downloaded one wins.
std::optional<std::filesystem::path> ffmpeg_path(const std::filesystem::path& tools_dir);

// The yt-dlp that runs: tools/yt-dlp when it is a file, else the first yt-dlp on PATH. A
// program of the system is never updated by this application (its package manager does that).
struct YtDlpProgram {
  std::filesystem::path program;
  bool from_system = false;
};
std::optional<YtDlpProgram> yt_dlp_program(const std::filesystem::path& tools_dir);
bool yt_dlp_present(const std::filesystem::path& tools_dir);

struct ToolsStatus {
  bool ready = false;
  uint64_t missing_bytes = 0;
  bool ffmpeg_unavailable = false;  // FFmpeg is missing and its archive has no digest yet
  bool yt_dlp_from_system = false;  // the yt-dlp that runs is the system's (never updated here)
};
ToolsStatus video_tools_status(const std::filesystem::path& tools_dir);

// Where the FFmpeg archive comes from and the digest it must have (pinned in the program; only
// while tests run can QUIPSTACK_TEST_FFMPEG_SHA256 replace it).
std::string ffmpeg_archive_url();
std::string ffmpeg_archive_sha256();
// False while the pinned digest is the all-zero stand-in: the download is refused unfetched.
bool ffmpeg_download_known();

// yt-dlp comes from the latest release of the release host (QUIPSTACK_YTDLP_RELEASE_URL, https
// only): "/yt-dlp/yt-dlp/releases/latest" names the release by redirecting to its tag, and the
// program "yt-dlp_linux" is kept only when its digest is the one the same release's checksum
// list "SHA2-256SUMS" gives for it.
std::string yt_dlp_latest_url();
std::string yt_dlp_release_file_url(std::string_view tag, std::string_view file);
// The tag of a ".../releases/tag/<tag>" redirect; none when it is missing or unsafe in a path.
std::optional<std::string> release_tag_from_location(std::string_view location);
// The digest a checksum list gives for the file ("<hex>  <name>" or "<hex> *<name>" lines).
std::optional<std::string> checksum_for(std::string_view list, std::string_view file);

using ProgressEmit = std::function<void(uint64_t received, uint64_t total)>;
// Runs a job on the blocking pool and waits for it.
using BlockingRunner = std::function<quip::Status(std::function<quip::Status()>)>;

// Fetches what is missing, FFmpeg first; one run per tools folder at a time. A missing FFmpeg
// whose digest is not known refuses the run (kFfmpegUnavailable) before anything is fetched.
quip::Status download_video_tools(const std::filesystem::path& tools_dir, const ProgressEmit& emit,
                                  const BlockingRunner& run_blocking);

// Unpacks the archive into a fresh folder beside `dest` and moves it into place when complete;
// entries that would leave the folder are skipped; program entries get their execute bit.
quip::Status unzip_ffmpeg_blocking(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace quip::collect
