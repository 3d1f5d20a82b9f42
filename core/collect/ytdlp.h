// yt-dlp as a child process: a run hands each line of its error stream (which carries FFmpeg's
// progress) to a callback, keeps its standard output, and turns a failed run into one sentence;
// the update variant lets yt-dlp update itself once after a failure and runs again when it did.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quip::collect {

using LineCallback = std::function<void(const std::string& line)>;

inline constexpr const char* kYtDlpTookTooLong = "Getting that video took too long, so Quipstack stopped it.";

// The wall-clock limit of one run (QUIPSTACK_YTDLP_TIME_LIMIT_SECONDS overrides it).
std::chrono::seconds yt_dlp_time_limit(std::chrono::seconds fallback);

// Runs yt-dlp (tools/yt-dlp, else the system's on PATH) with the arguments; standard output on
// exit code 0, else the message.
quip::Result<std::string> run_yt_dlp(const std::filesystem::path& tools_dir, const std::vector<std::string>& args,
                                     const LineCallback& on_line, std::chrono::seconds limit);

// As run_yt_dlp; after a failure of the downloaded yt-dlp runs "yt-dlp -U" once and, when its
// output says it updated, runs the same command once more (the system's yt-dlp is never
// updated: its failure is the answer). While tests run (QUIP_TEST=1) the update runs only when
// QUIPSTACK_YTDLP_ALLOW_UPDATE=1 (for scripted stand-ins), never against a real yt-dlp.
quip::Result<std::string> run_yt_dlp_with_update(const std::filesystem::path& tools_dir,
                                                 const std::vector<std::string>& args,
                                                 const LineCallback& on_line, std::chrono::seconds limit);

// The sentence for a failed run, from its whole error stream.
std::string yt_dlp_error_message(std::string_view error_stream);

// Splits error-stream bytes into lines at LF and CR, skipping empty ones; the unfinished tail
// stays in the splitter.
class LineSplitter {
 public:
  explicit LineSplitter(LineCallback on_line) : on_line_(std::move(on_line)) {}
  void feed(std::string_view chunk);

 private:
  LineCallback on_line_;
  std::string current_;
};

// The seconds of a "time=HH:MM:SS.ss" progress line, never below 0; nothing for other lines.
std::optional<double> ffmpeg_progress_seconds(std::string_view line);

// A Vimeo video page link as the player link of that video; any other link unchanged.
std::string parse_vimeo_url(std::string_view link);

}  // namespace quip::collect
