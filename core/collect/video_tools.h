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

std::filesystem::path tool_exe_path(const std::filesystem::path& tools_dir, std::string_view name);
// tools/ffmpeg when tools/ffmpeg/ffmpeg is a file.
std::optional<std::filesystem::path> ffmpeg_path(const std::filesystem::path& tools_dir);
bool yt_dlp_present(const std::filesystem::path& tools_dir);

struct ToolsStatus {
  bool ready = false;
  uint64_t missing_bytes = 0;
};
ToolsStatus video_tools_status(const std::filesystem::path& tools_dir);

// Where the two files come from and the digests they must have (the digests are pinned in the
// program; only while tests run can QUIPSTACK_TEST_FFMPEG_SHA256 / QUIPSTACK_TEST_YTDLP_SHA256
// replace them).
std::string ffmpeg_archive_url();
std::string yt_dlp_url();
std::string ffmpeg_archive_sha256();
std::string yt_dlp_sha256();

using ProgressEmit = std::function<void(uint64_t received, uint64_t total)>;
// Runs a job on the blocking pool and waits for it.
using BlockingRunner = std::function<quip::Status(std::function<quip::Status()>)>;

// Fetches what is missing, FFmpeg first; one run per tools folder at a time.
quip::Status download_video_tools(const std::filesystem::path& tools_dir, const ProgressEmit& emit,
                                  const BlockingRunner& run_blocking);

// Unpacks the archive into a fresh folder beside `dest` and moves it into place when complete;
// entries that would leave the folder are skipped; program entries get their execute bit.
quip::Status unzip_ffmpeg_blocking(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace quip::collect
