// Video links: the details of a video (title, length, thumbnail, site, the start the link
// names) and clips of at most 30 seconds, both through yt-dlp. The blocking parts run on the
// blocking pool; the command bodies live in the application.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::collect {

inline constexpr const char* kPickAStretch = "Pick a stretch of the video to use.";
inline constexpr const char* kClipNotFound = "The video downloaded but couldn't be found.";
inline constexpr const char* kDetailsUnreadable = "Couldn't read that video's details.";
inline constexpr double kMaxClipSeconds = 30.0;

struct VideoLinkInfo {
  std::string title = "Video";
  std::optional<double> duration;
  std::optional<std::string> thumbnail;
  std::string site;
  std::optional<double> start;
};

// Seconds from the link's first "t" or "start" pair (query, then fragment).
std::optional<double> link_start_seconds(std::string_view link);

// Reads the details from yt-dlp's "-J" document.
VideoLinkInfo video_info_from_json(std::string_view document_text, bool& valid_json);

quip::Result<VideoLinkInfo> read_video_link_info_blocking(const std::filesystem::path& tools_dir, std::string_view url);

// The "--download-sections" value and the end after the 30-second cap; nothing for an empty,
// reversed or non-finite stretch.
struct ClipStretch {
  double start = 0, end = 0;
  std::string section;  // "*12.50-42.50"
};
std::optional<ClipStretch> clip_stretch(double start, double end);

// `on_progress` gets the seconds of every FFmpeg progress line.
quip::Result<std::string> clip_video_link_blocking(const std::filesystem::path& tools_dir,
                                                   const std::filesystem::path& work_dir, std::string_view url,
                                                   double start, double end,
                                                   const std::function<void(double)>& on_progress);

}  // namespace quip::collect
