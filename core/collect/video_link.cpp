/*
 * Reads a video's details and cuts short clips by running yt-dlp on a link. Both blocking calls
 * first pass the address through the Vimeo rewrite and then require a web link, and they use that
 * rewritten link from there on. Details come back as JSON on the program's output, with the start
 * time taken from the link itself. A clip is written to the work folder under a unique name, found
 * again by that name, read into memory and deleted, so the caller gets bytes and no file.
 */
#include "collect/video_link.h"

#include <re2/re2.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/json.h"

#include "collect/link.h"
#include "collect/resolve.h"
#include "collect/video_tools.h"
#include "collect/ytdlp.h"
#include "net/url.h"
#include "util/files.h"
#include "util/uuid.h"

namespace quip::collect {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Only web links reach yt-dlp: anything else could make it read a local file.
bool is_web_link(std::string_view link) { return parse_link(link).has_value(); }

std::optional<double> read_float(const std::string& s) {
  if (s.empty()) return std::nullopt;
  const char* b = s.c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(b, &end);
  // The whole text must be a number: "12abc" stops at the 'a' and is refused.
  if (end != b + s.size()) return std::nullopt;
  // strtod also reads "inf", "nan" and hex; the usual decimal notation only.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> link_start_seconds(std::string_view link) {
  auto url = net::parse_url(link);
  if (!url) return std::nullopt;
  auto pairs = net::parse_form_pairs(url->query.value_or(""));
  auto frag = net::parse_form_pairs(url->fragment.value_or(""));
  // Query pairs stay ahead of fragment pairs, so "?t=5#t=9" gives 5.
  pairs.insert(pairs.end(), frag.begin(), frag.end());
  for (const auto& [name, value] : pairs) {
    if (name != "t" && name != "start") continue;
    std::string v = value;
    while (!v.empty() && v.back() == 's') v.pop_back();
    // Plain seconds come first: "90s" loses its 's' and reads as 90. "1h2m3s" fails here and goes
    // to the pattern below.
    if (auto f = read_float(v)) return *f;
    static const RE2 re(R"(^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s?)?$)");
    std::string h, m, s;
    // Matches the untouched value, since the pattern handles the trailing 's' itself. "1h2m3s"
    // gives 3600 + 120 + 3 = 3723, and an empty value matches with every part empty and gives 0. A
    // value that fits neither form ends the search, and later pairs are not tried.
    if (!RE2::FullMatch(value, re, &h, &m, &s)) return std::nullopt;
    auto num = [](const std::string& t) { return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr); };
    return num(h) * 3600 + num(m) * 60 + num(s);
  }
  return std::nullopt;
}

VideoLinkInfo video_info_from_json(std::string_view text, bool& valid) {
  VideoLinkInfo info;
  json doc = json::parse(text, nullptr, false);
  // `valid` says only that the text parsed. JSON that is not an object is still valid and leaves
  // the defaults, as does a field of the wrong type.
  valid = !doc.is_discarded();
  if (!valid || !doc.is_object()) return info;
  if (auto it = doc.find("title"); it != doc.end() && it->is_string()) info.title = it->get<std::string>();
  if (auto it = doc.find("duration"); it != doc.end() && it->is_number()) info.duration = it->get<double>();
  if (auto it = doc.find("thumbnail"); it != doc.end() && it->is_string()) info.thumbnail = it->get<std::string>();
  if (auto it = doc.find("extractor_key"); it != doc.end() && it->is_string()) info.site = it->get<std::string>();
  else if (auto ex = doc.find("extractor"); ex != doc.end() && ex->is_string()) info.site = ex->get<std::string>();
  return info;
}

quip::Result<VideoLinkInfo> read_video_link_info_blocking(const fs::path& tools_dir, std::string_view url) {
  std::string link = parse_vimeo_url(url);
  if (!is_web_link(link)) return quip::error(kNotALink);
  // "--" ends the options, so the link after it can't be taken for one.
  std::vector<std::string> args = {"-J", "--no-playlist", "--no-warnings", "--", link};
  auto out = run_yt_dlp_with_update(tools_dir, args, {}, yt_dlp_time_limit(std::chrono::seconds(600)));
  if (!out.ok()) return std::move(out).take_error();
  bool valid = false;
  VideoLinkInfo info = video_info_from_json(*out, valid);
  if (!valid) return quip::error(kDetailsUnreadable);
  info.start = link_start_seconds(link);
  return info;
}

std::optional<ClipStretch> clip_stretch(double start, double end) {
  // A start that is negative or not a number names no stretch of the video.
  if (!std::isfinite(start) || start < 0) return std::nullopt;
  // A NaN end needs its own test because every comparison with it is false. It becomes the longest
  // clip, as an infinite end does: start 10 with end 100 gives 40 and the section "*10.00-40.00".
  if (std::isnan(end) || end > start + kMaxClipSeconds) end = start + kMaxClipSeconds;
  if (start >= end) return std::nullopt;
  char buf[96];
  std::snprintf(buf, sizeof buf, "*%.2f-%.2f", start, end);
  return ClipStretch{start, end, buf};
}

quip::Result<std::string> clip_video_link_blocking(const fs::path& tools_dir, const fs::path& work_dir,
                                                   std::string_view url, double start, double end,
                                                   const std::function<void(double)>& on_progress) {
  std::string link = parse_vimeo_url(url);
  // The stretch and the link are checked before the work folder is made or a program is run.
  auto stretch = clip_stretch(start, end);
  if (!stretch) return quip::error(kPickAStretch);
  if (!is_web_link(link)) return quip::error(kNotALink);
  if (auto made = ensure_work_dir(work_dir); !made.ok()) return std::move(made).take_error();
  std::error_code ec;
  std::string stem = "link-" + new_uuid();
  // yt-dlp fills in the extension, so the final name isn't known beforehand; the unique stem is
  // what finds the file afterwards.
  fs::path output = work_dir / (stem + ".%(ext)s");
  // The downloaded FFmpeg, else the system's; with neither, yt-dlp reports what it misses.
  fs::path ffmpeg_dir = ffmpeg_path(tools_dir).value_or(tools_dir / "ffmpeg");
  // In the format choice '/' separates fallbacks, tried from left to right: H.264 video up to 720
  // lines, then other video up to that height, and at the end whatever has video. "--newline" puts
  // each progress update on a line of its own, which the line callback depends on.
  std::vector<std::string> args = {"--no-playlist",
                                   "--no-warnings",
                                   "--force-overwrites",
                                   "--ffmpeg-location",
                                   path_text(ffmpeg_dir),
                                   "-f",
                                   "bv*[height<=720][vcodec^=avc1]/bv*[height<=720]/b[height<=720]/bv*/b",
                                   "--download-sections",
                                   stretch->section,
                                   "-o",
                                   path_text(output),
                                   "--newline",
                                   "--",
                                   link};
  auto on_line = [&](const std::string& line) {
    if (auto secs = ffmpeg_progress_seconds(line); secs && on_progress) on_progress(*secs);
  };
  auto out = run_yt_dlp_with_update(tools_dir, args, on_line, yt_dlp_time_limit(std::chrono::seconds(1800)));
  if (!out.ok()) return std::move(out).take_error();

  fs::directory_iterator it(work_dir, ec);
  if (ec) return quip::error(ec.message());
  std::optional<fs::path> clip;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Takes the first file with this call's stem, whatever its extension, and passes over an
    // unfinished ".part" download.
    if (name.starts_with(stem) && !name.ends_with(".part")) {
      clip = it->path();
      break;
    }
  }
  if (!clip) return quip::error(kClipNotFound);
  auto bytes = read_file(*clip);
  if (!bytes.ok()) return std::move(bytes).take_error();
  fs::remove(*clip, ec);
  return std::move(*bytes);
}

}  // namespace quip::collect
